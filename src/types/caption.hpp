// Captions: timed lines of text drawn over the video, optionally with the
// timing of each word for the karaoke style. Also the answer list of the
// caption generator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../json/record.hpp"

namespace velquin {

enum class CaptionMode { Classic, Karaoke };

struct CaptionWord {
    uint64_t start_ms = 0;  // absolute source time, not relative to the caption
    uint64_t end_ms = 0;    // carried only; the renderer does not use it
    std::string text;
    bool operator==(const CaptionWord&) const = default;
};

struct Caption {
    std::string id;  // "cap-N" when generated, otherwise the page's identifier
    uint64_t start_ms = 0;  // shown on [start_ms, end_ms) of source time
    uint64_t end_ms = 0;
    std::string text;  // drawn unchanged; blank text is not drawn
    std::vector<CaptionWord> words;  // spoken order; used by karaoke only
    bool operator==(const Caption&) const = default;
};

}  // namespace velquin

namespace velquin::json {

template <>
struct EnumDecl<velquin::CaptionMode> {
    static constexpr std::array<std::string_view, 2> names = {"classic", "karaoke"};
};

template <>
struct RecordDecl<velquin::CaptionWord> {
    using T = velquin::CaptionWord;
    static constexpr std::string_view name = "CaptionWord";
    static constexpr auto fields = std::make_tuple(field("startMs", &T::start_ms),
                                                   field("endMs", &T::end_ms), field("text", &T::text));
};

template <>
struct RecordDecl<velquin::Caption> {
    using T = velquin::Caption;
    static constexpr std::string_view name = "Caption";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("startMs", &T::start_ms), field("endMs", &T::end_ms),
        field("text", &T::text), field("words", &T::words, Presence::Default));
};

// Their JSON code is compiled once, in caption.cpp.
VELQUIN_JSON_EXTERN(velquin::CaptionWord);
VELQUIN_JSON_EXTERN(velquin::Caption);

}  // namespace velquin::json
