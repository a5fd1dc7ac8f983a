// Older WebKit builds offer Web Audio only under its prefixed name.
interface Window {
  webkitAudioContext?: typeof AudioContext;
}
