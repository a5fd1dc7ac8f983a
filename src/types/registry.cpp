#include "registry.hpp"

#include "cursor_data.hpp"
#include "recording_meta.hpp"

namespace velquin::types {

namespace {

template <class T>
Result<std::string> roundtrip(std::string_view text, ReadPath path, json::Form form) {
    auto r = path == ReadPath::Stream ? json::read_stream<T>(text) : json::read_text<T>(text);
    if (!r) return std::unexpected(r.error().to_error());
    return json::write(*r, form);
}

template <class T>
RecordEntry entry() {
    return {json::RecordDecl<T>::name, &roundtrip<T>};
}

}  // namespace

const std::vector<RecordEntry>& records() {
    static const std::vector<RecordEntry> all = {
        entry<RecordingMeta>(),
        entry<CursorRecording>(),
        entry<CursorSample>(),
        entry<ClickEvent>(),
        entry<KeyEvent>(),
        entry<ScrollEvent>(),
        entry<WindowSample>(),
    };
    return all;
}

const RecordEntry* find_record(std::string_view name) {
    for (const auto& e : records()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace velquin::types
