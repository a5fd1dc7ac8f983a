// Placeholder until the section is built.
export function AudioSections() {
  return null;
}

export default AudioSections;
