// Every record type by its name, for the tools that read a record from text
// and write it back (the `read` tool and the tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "../json/value.hpp"

namespace velquin::types {

enum class ReadPath { Value, Stream };

struct RecordEntry {
    std::string_view name;
    // Reads one record from `text` along `path` and writes it back in `form`.
    Result<std::string> (*roundtrip)(std::string_view text, ReadPath path, json::Form form);
};

const std::vector<RecordEntry>& records();
const RecordEntry* find_record(std::string_view name);

}  // namespace velquin::types
