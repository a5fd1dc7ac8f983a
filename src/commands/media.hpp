// `media_server_info`: where the page reaches the loopback media server; and
// the grants that let it serve a file: every path the commands hand to the
// page (or take from it in a project) that the page may show.
#pragma once

#include <string_view>

#include "app.hpp"
#include "async/runtime.hpp"
#include "call.hpp"
#include "types/command_records.hpp"
#include "types/project_doc.hpp"

namespace velquin::commands {

// {"port":N,"token":"..."} while the server runs; null when it did not start.
Answer media_server_info(const App& app);

// The recording at `path` as the preview plays it: its picture and its sound
// as two files of their own (services/preview_media.hpp), both granted to
// the media server. Only a file the page may already be served is split.
async::Task<Answer> preview_media(App& app, std::string path);

// The media server may serve the file at `path` from now on.
void grant_media(const App& app, std::string_view path);
// The recording's video, its camera clip, the music and the background image
// that a project names, each only when its first bytes are media's.
void grant_project_media(const App& app, const Project& project);
void grant_recording_media(const App& app, const RecordingMeta& meta);

}  // namespace velquin::commands
