// The headless harness behind `velquin-cli call` and `velquin-cli session`:
// one process state (App over a HeadlessShell) and the program's command
// dispatcher, driven from the command line or by JSON lines.
//
// session: first runs the setup hook, as the desktop does once its window
// exists (settings applied, built-in wallpapers written, media server
// started; a failure only logs a warning). Then one request per line on the
// input, either with JSON arguments
//     {"id":1,"cmd":"load_project","args":{"path":"/tmp/x.screenproj"}}
// ("args" may be left out: an empty object) or with a raw byte body, as the
// page sends the camera clip,
//     {"id":2,"cmd":"append_camera_file","body":"<Base64>",
//      "headers":{"x-recording-dir":"...","x-camera-ext":"webm","x-first":"1"}}
// ("headers" may go with either form; names are compared ignoring case).
// A body is decoded as its line is read and held no further than its
// command's limit, the rest of a line no further than 64 MiB; a line over
// either is dropped and refused (in the bridge's words for a body).
// One line per answer, tagged by the request's id, in the order the answers
// come,
//     {"id":1,"ok":VALUE}      or      {"id":1,"error":"TEXT"}
// and one line per event sent to the windows,
//     {"event":"export://progress","payload":{...}}
// A line that is not such a request is answered with "error" and the id it
// holds (null when none). At the end of the input the session waits for the
// answers still due, then shuts down as the desktop does (a running export
// is waited for, a running recording is finished as a stop would finish it,
// the media server stops) and ends with status 0.
#pragma once

#include <iosfwd>
#include <string_view>

namespace velquin::harness {

// Runs one command; prints its answer (compact JSON) and returns 0, or prints
// its rejection line on `err` and returns 1; 2 for arguments that are no JSON.
int call(std::string_view name, std::string_view args_json, std::ostream& out, std::ostream& err);

int session(std::istream& in, std::ostream& out);

}  // namespace velquin::harness
