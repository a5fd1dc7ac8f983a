// Every record type by its name, for the tools that read a record from text
// and write it back (the `read` tool and the tests), and for the page's
// generated TypeScript declarations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "../json/value.hpp"
#include "page_type.hpp"

namespace velquin::types {

enum class ReadPath { Value, Stream };

struct RecordEntry {
    std::string_view name;
    // Reads one record from `text` along `path` and writes it back in `form`.
    Result<std::string> (*roundtrip)(std::string_view text, ReadPath path, json::Form form);
    TypeTag tag;
    // The page's TypeScript declaration of the type under `name`.
    std::string (*page_decl)(std::string_view name, const PageNames& names);
    bool is_enum;
};

const std::vector<RecordEntry>& records();
// The records of the desktop shell's operations (types/shell_records.hpp),
// kept apart: the page reads them from their own generated file.
const std::vector<RecordEntry>& shell_records();
const RecordEntry* find_record(std::string_view name);

}  // namespace velquin::types
