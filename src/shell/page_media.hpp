// How the page's media play their sound. Left to itself, WebKit gives each
// video a sound sink of its own on PulseAudio, and that sink's clock drives
// the whole video: the picture is shown when the sound server's clock says
// so. Right after a play that follows a seek (every cut the preview
// crosses), that clock can jump to a time decades ahead on a busy machine;
// the picture then waits for it for good, "playing" and never moving. Sent
// through WebKit's own mixer instead, each video keeps the system clock, and
// the one stream the mixer plays to PulseAudio never seeks.
#pragma once

namespace velquin::shell {

// Sets WEBKIT_GST_ENABLE_AUDIO_MIXER=1 for the web processes to come unless
// the user set it, and logs the choice. Call it before any thread or web
// view exists. Returns whether the mixer is asked for.
bool apply_page_media();

}  // namespace velquin::shell
