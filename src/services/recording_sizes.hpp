// The size of a recording folder for the recordings library.
#pragma once

#include <cstdint>
#include <string>

namespace velquin::services {

// The bytes of every file below `folder`, summed. Symbolic links inside are
// counted with their own size and never followed, so the walk stays inside
// the folder and ends whatever links it holds. Whatever cannot be read counts
// 0; the folders' own entries count nothing.
uint64_t dir_size(const std::string& folder);

}  // namespace velquin::services
