// velquin-cli: the headless harness and tools.
//
//   velquin-cli read <Record> [--stream] [--pretty]
//       Reads one record from standard input (as a command argument or project
//       file is read, or as a settings/cursor file is read with --stream) and
//       writes it back, compact or pretty. A reading error goes to standard
//       error with exit status 1.
//
//   velquin-cli call NAME [JSON-ARGS]
//       Runs one command through the dispatcher (arguments default to {}):
//       prints its answer on standard output (exit 0) or its rejection line
//       on standard error (exit 1).
//
//   velquin-cli session
//       JSON lines: one request per line on standard input, one line per
//       answer and per event on standard output (see shell/harness.hpp).
//
//   velquin-cli page-types DIR
//       Writes the page's TypeScript declarations of the records and
//       commands to DIR/records.gen.ts and DIR/commands.gen.ts (the page
//       keeps them in ui/src/api).
//
//   velquin-cli frame --project P --source S --t-ms T --out O [--size WxH]
//                     [--camera C]
//       Renders the output frame of project file P at output instant T (ms)
//       from the source picture S (PNG or JPEG, standing for the screen
//       frame at that instant) and writes it to O as PNG, at the size of S
//       unless --size is given. The recording's cursor data is read when the
//       project draws the cursor, ripples or keystrokes; the picture C stands
//       for the camera frame of the bubble. An error goes to standard error
//       with exit status 1.
//
//   velquin-cli motion-vectors [FILE]
//       Writes the renderer's motion vectors (zoom windows, time-map spans
//       and lookups, tilt states and warps, camera-operator motion, cursor
//       points, film tone curves, grain and graded pictures) as JSON to FILE, or to standard output. The checked-in copy
//       is tests/fixtures/motion/motion-vectors.json, which the page's tests
//       read.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/file_safety.hpp"
#include "cli/frame_file.hpp"
#include "cli/motion_vectors.hpp"
#include "commands/page_types.hpp"
#include "shell/harness.hpp"
#include "types/registry.hpp"

namespace {

const char* kUsage =
    "usage: velquin-cli <command> [options]\n"
    "\n"
    "commands:\n"
    "  read <Record> [--stream] [--pretty]   read a record from standard input and write it back\n"
    "  records                               list the record names that read knows\n"
    "  call NAME [JSON-ARGS]                 run one command and print its answer\n"
    "  session                               run commands given as JSON lines on standard input\n"
    "  page-types DIR                        write the page's records.gen.ts, commands.gen.ts and shell.gen.ts to DIR\n"
    "  frame --project P --source S --t-ms T --out O [--size WxH] [--camera C]\n"
    "                                        render one output frame of a project to a PNG file\n"
    "  motion-vectors [FILE]                 write the renderer's motion vectors as JSON\n";

int cmd_read(const std::vector<std::string>& args) {
    using namespace velquin;
    std::string name;
    auto path = types::ReadPath::Value;
    auto form = json::Form::Compact;
    for (const auto& a : args) {
        if (a == "--stream") {
            path = types::ReadPath::Stream;
        } else if (a == "--pretty") {
            form = json::Form::Pretty;
        } else if (name.empty() && !a.starts_with("--")) {
            name = a;
        } else {
            std::cerr << "velquin-cli read: unexpected argument " << a << "\n";
            return 2;
        }
    }
    if (name.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const auto* rec = types::find_record(name);
    if (!rec) {
        std::cerr << "velquin-cli read: unknown record " << name << "\n";
        return 2;
    }
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto out = rec->roundtrip(text, path, form);
    if (!out) {
        std::cerr << err_str(out.error()) << "\n";
        return 1;
    }
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
}

// A whole positive decimal number of at most 5 digits.
std::optional<uint32_t> parse_side(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v == 0) return std::nullopt;
    return v;
}

int cmd_frame(const std::vector<std::string>& args) {
    std::string project, source, out, t_text, size_text, camera;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string* slot = a == "--project"  ? &project
                            : a == "--source" ? &source
                            : a == "--out"    ? &out
                            : a == "--t-ms"   ? &t_text
                            : a == "--size"   ? &size_text
                            : a == "--camera" ? &camera
                                              : nullptr;
        if (slot == nullptr || i + 1 >= args.size()) {
            std::cerr << "velquin-cli frame: unexpected argument " << a << "\n" << kUsage;
            return 2;
        }
        *slot = args[++i];
    }
    if (project.empty() || source.empty() || out.empty() || t_text.empty()) {
        std::cerr << "velquin-cli frame: --project, --source, --t-ms and --out are required\n";
        return 2;
    }
    double t_ms = 0.0;
    auto [t_end, t_ec] = std::from_chars(t_text.data(), t_text.data() + t_text.size(), t_ms);
    if (t_ec != std::errc() || t_end != t_text.data() + t_text.size() || !std::isfinite(t_ms)) {
        std::cerr << "velquin-cli frame: --t-ms wants a number of milliseconds, not " << t_text
                  << "\n";
        return 2;
    }
    std::optional<velquin::render::still::FrameSize> size;
    if (!size_text.empty()) {
        const size_t x = size_text.find('x');
        std::optional<uint32_t> w, h;
        if (x != std::string::npos) {
            w = parse_side(std::string_view(size_text).substr(0, x));
            h = parse_side(std::string_view(size_text).substr(x + 1));
        }
        if (!w || !h || *w > 8192 || *h > 8192) {
            std::cerr << "velquin-cli frame: --size wants WIDTHxHEIGHT (1 to 8192 each), not "
                      << size_text << "\n";
            return 2;
        }
        size = velquin::render::still::FrameSize{*w, *h};
    }
    std::optional<std::string> camera_path;
    if (!camera.empty()) camera_path = camera;
    auto done =
        velquin::cli::render_frame_file(project, source, t_ms, out, size, camera_path);
    if (!done) {
        std::cerr << velquin::err_str(done.error()) << "\n";
        return 1;
    }
    return 0;
}

int cmd_page_types(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].starts_with("--")) {
        std::cerr << "velquin-cli page-types: wants one directory\n" << kUsage;
        return 2;
    }
    auto files = velquin::commands::page_type_files();
    if (!files) {
        std::cerr << "velquin-cli page-types: " << velquin::err_str(files.error()) << "\n";
        return 1;
    }
    for (const auto& [name, text] : {std::pair{"records.gen.ts", &files->records},
                                      std::pair{"commands.gen.ts", &files->commands},
                                      std::pair{"shell.gen.ts", &files->shell}}) {
        const std::string path = args[0] + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << *text;
        out.close();
        if (!out) {
            std::cerr << "velquin-cli page-types: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}

int cmd_motion_vectors(const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("--"))) {
        std::cerr << "velquin-cli motion-vectors: wants at most one file name\n" << kUsage;
        return 2;
    }
    const std::string text = velquin::cli::motion_vectors_json();
    if (args.empty()) {
        std::cout << text;
        return std::cout ? 0 : 1;
    }
    std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "velquin-cli motion-vectors: cannot write " << args[0] << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velquin::diagnostics::init();
    // A file-size limit makes writes fail (like a full disk), not the program end.
    velquin::ignore_file_size_signal();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return args.empty() ? 0 : 0;
    }
    std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "read") return cmd_read(args);
    if (cmd == "call") {
        if (args.empty() || args.size() > 2) {
            std::cerr << kUsage;
            return 2;
        }
        return velquin::harness::call(args[0], args.size() == 2 ? args[1] : "{}", std::cout, std::cerr);
    }
    if (cmd == "session") {
        if (!args.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        // Standard input read in blocks as they come (std::cin, kept in step
        // with C's stdio, would take it a character at a time).
        __gnu_cxx::stdio_filebuf<char> input(0, std::ios::in, 1 << 16);
        std::istream in(&input);
        return velquin::harness::session(in, std::cout);
    }
    if (cmd == "frame") return cmd_frame(args);
    if (cmd == "page-types") return cmd_page_types(args);
    if (cmd == "motion-vectors") return cmd_motion_vectors(args);
    if (cmd == "records") {
        for (const auto& r : velquin::types::records()) std::cout << r.name << "\n";
        return 0;
    }
    std::cerr << "velquin-cli: unknown command " << cmd << "\n" << kUsage;
    return 2;
}
