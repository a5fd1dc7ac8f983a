#include "recording_sizes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace velquin::services {

namespace {

// Sums the folder open at `fd` (taken over and closed). Sub-folders are
// opened relative to their parent without following links.
uint64_t size_of(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    uint64_t total = 0;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) total += size_of(sub);
        } else if (st.st_size > 0) {
            total += static_cast<uint64_t>(st.st_size);
        }
    }
    ::closedir(dir);
    return total;
}

}  // namespace

uint64_t dir_size(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return size_of(fd);
}

}  // namespace velquin::services
