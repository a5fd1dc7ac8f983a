// Shared pieces of the analysis tests: a scratch folder per test, stand-in
// executables, and media made by the real ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velquin::testing {

inline std::string ffmpeg_path() {
    for (const char* p : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    return "ffmpeg";
}

// A fresh folder removed at the end of the test.
class Scratch {
public:
    Scratch() {
        // Not TMPDIR: the tests point that elsewhere.
        std::string tmpl = "/tmp/vq-analysis-XXXXXX";
        path_ = ::mkdtemp(tmpl.data());
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Puts the named environment variables back as they were when it goes.
class EnvGuard {
public:
    EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            saved_.push_back({n, v != nullptr, v ? v : ""});
        }
    }
    ~EnvGuard() {
        for (const auto& s : saved_) {
            if (s.set) ::setenv(s.name.c_str(), s.value.c_str(), 1);
            else ::unsetenv(s.name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

inline void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_script(const std::string& path, const std::string& body) {
    write_text(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Runs ffmpeg through the shell to make a test input; fails the test when it
// cannot.
inline void make_media(const std::string& args, const std::string& out) {
    std::string cmd = ffmpeg_path() + " -hide_banner -loglevel error -y " + args + " '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace velquin::testing
