// The page's TypeScript view of the backend, written from the record registry
// and the command table so that the two cannot drift apart: the committed
// ui/src/api/records.gen.ts and commands.gen.ts are these texts, and a test
// compares them.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velquin::commands {

struct PageTypeFiles {
    std::string records;   // records.gen.ts
    std::string commands;  // commands.gen.ts
};

// Fails when a record key or a command argument has a type that the record
// registry does not list.
Result<PageTypeFiles> page_type_files();

}  // namespace velquin::commands
