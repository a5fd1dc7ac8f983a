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
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../diagnostics.hpp"
#include "../shell/harness.hpp"
#include "../types/registry.hpp"

namespace {

const char* kUsage =
    "usage: velquin-cli <command> [options]\n"
    "\n"
    "commands:\n"
    "  read <Record> [--stream] [--pretty]   read a record from standard input and write it back\n"
    "  records                               list the record names that read knows\n"
    "  call NAME [JSON-ARGS]                 run one command and print its answer\n"
    "  session                               run commands given as JSON lines on standard input\n";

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

}  // namespace

int main(int argc, char** argv) {
    velquin::diagnostics::init();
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
        return velquin::harness::session(std::cin, std::cout);
    }
    if (cmd == "records") {
        for (const auto& r : velquin::types::records()) std::cout << r.name << "\n";
        return 0;
    }
    std::cerr << "velquin-cli: unknown command " << cmd << "\n" << kUsage;
    return 2;
}
