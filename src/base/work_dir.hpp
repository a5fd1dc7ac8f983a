// A private work folder in the system temporary folder for one analysis run:
// created fresh with a unique name (mode 0700), so two runs never share files
// and nothing left by an earlier run is ever read; removed with everything in
// it when the owner lets go of it.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace velquin {

class WorkDir {
public:
    // "<temp>/<prefix><pid>-XXXXXX"; a failure is the system's error.
    static Result<WorkDir> create(std::string_view prefix);

    WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    WorkDir& operator=(WorkDir&& other) noexcept;
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    ~WorkDir() { remove(); }

    const std::string& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Removes the folder now; failures are ignored.
    void remove();

private:
    explicit WorkDir(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// The system temporary folder: TMPDIR when it is an absolute path, else "/tmp".
std::string temp_dir();

}  // namespace velquin
