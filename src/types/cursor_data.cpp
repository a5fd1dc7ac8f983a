/*
 * Reads a recording's input track from a file and compiles, once, the JSON code of its records.
 */
#include "cursor_data.hpp"

#include "base/fs_util.hpp"

namespace velquin {

Result<CursorRecording> read_cursor_file(const std::string& path) {
    // Any file error returns at once through VQ_TRY, before any parsing.
    auto text = VQ_TRY(read_utf8_file(path, kMaxCursorFileBytes));
    auto rec = json::read_stream<CursorRecording>(text);
    // A parse failure becomes the plain error type and keeps the reader's message and position.
    if (!rec) return std::unexpected(rec.error().to_error());
    return std::move(*rec);
}

}  // namespace velquin

namespace velquin::json {

VELQUIN_JSON_INSTANTIATE(velquin::CursorSample);
VELQUIN_JSON_INSTANTIATE(velquin::ClickEvent);
VELQUIN_JSON_INSTANTIATE(velquin::KeyEvent);
VELQUIN_JSON_INSTANTIATE(velquin::ScrollEvent);
VELQUIN_JSON_INSTANTIATE(velquin::WindowSample);
VELQUIN_JSON_INSTANTIATE(velquin::CursorRecording);

}  // namespace velquin::json
