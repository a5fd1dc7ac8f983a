// The page's TypeScript view of the backend, written from the record registry
// the command table and the shell's operation table so that they cannot drift
// apart: the committed ui/src/api/records.gen.ts, commands.gen.ts and
// shell.gen.ts are these texts, and a test compares them.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velquin::commands {

struct PageTypeFiles {
    std::string records;   // records.gen.ts
    std::string commands;  // commands.gen.ts
    std::string shell;     // shell.gen.ts
};

// Fails when a record key, a command argument or answer, or a shell
// operation's request or answer has a type that the record
// registry does not list.
Result<PageTypeFiles> page_type_files();

}  // namespace velquin::commands
