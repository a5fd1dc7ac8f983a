// Decides whether one recognised text line looks sensitive, and turns the padded boxes of
// sensitive lines into timed blur regions. is_sensitive tries the compiled e-mail and card
// patterns on the trimmed line, then checks each whitespace-separated word for a known token
// prefix or a key-like shape. pad_box and merge_boxes then work on the lines it accepts. The
// compiled patterns are the only shared state; they are built once and only read afterwards.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "sensitive.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <pcre2.h>

#include "base/unicode_space.hpp"

namespace velquin::ocr {

const std::vector<std::string_view> kTokenPrefixes = {
    "sk-",                                               // AI service API keys
    "sk_live_", "sk_test_", "pk_live_", "rk_live_",      // payment service keys
    "ghp_", "gho_", "ghu_", "ghs_", "ghr_",              // code-hosting tokens
    "github_pat_",                                       // fine-grained access tokens
    "glpat-",                                            // second code host
    "AKIA", "ASIA",                                      // cloud access-key ids
    "xoxb-", "xoxp-", "xoxa-", "xoxr-",                  // chat service tokens
    "AIza",                                              // second cloud API keys
    "ya29.",                                             // its OAuth access tokens
    "eyJ",                                               // JSON web tokens
    "npm_",                                              // package registry
    "pypi-",                                             // second package registry
    "dop_v1_",                                           // hosting provider
};

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Unicode mode: "\d" is any decimal digit and "\b" a Unicode word boundary.
// Text that is not valid UTF-8 is searched in its valid parts.
Code compile(std::string_view pattern) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
    // JIT compilation speeds up matching; if it fails, pcre2_match still runs the interpreted
    // pattern. A pattern that fails to compile yields a null Code, which matches() treats as never
    // matching.
    if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return Code(code);
}

struct Patterns {
    Code email;
    Code card;
};

// Compiled at the first use, once per process, shared read-only afterwards.
const Patterns& patterns() {
    static const Patterns p{
        compile(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"),
        compile(R"(\b\d{4}[ -]?\d{4}[ -]?\d{4}[ -]?\d{2,4}\b)"),
    };
    return p;
}

bool matches(const Code& code, std::string_view s) {
    if (!code) return false;
    // Match data is created for each call, so concurrent callers share only the read-only compiled
    // code.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!md) return false;
    int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0,
                         md.get(), nullptr);
    // pcre2_match returns a negative code both for no match and for a matching error; either
    // counts as not sensitive.
    return rc >= 0;
}

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool token_char(char c) { return ascii_alnum(c) || c == '-' || c == '_'; }

bool key_char(char c) {
    return ascii_alnum(c) || c == '+' || c == '-' || c == '/' || c == '=' || c == '_';
}

bool looks_like_key(std::string_view core) {
    // Needs 24 or more characters of the base64 or URL-safe set, with at least one digit and one
    // letter; for example "abcdefghijklmnopqrstuvw1" qualifies, but 24 letters alone do not.
    if (core.size() < 24) return false;
    bool digit = false;
    bool letter = false;
    for (char c : core) {
        if (!key_char(c)) return false;
        if (ascii_digit(c)) digit = true;
        else if (ascii_alnum(c)) letter = true;
    }
    return digit && letter;
}

uint64_t add_saturating(uint64_t a, uint64_t b) {
    // Clamps instead of wrapping: add_saturating(max - 5, 10) gives max, so a huge end time still
    // compares as late.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool overlaps(const OcrBox& b, const BlurRegion& r) {
    double ix = std::min(b.x + b.w, r.x + r.w) - std::max(b.x, r.x);
    double iy = std::min(b.y + b.h, r.y + r.h) - std::max(b.y, r.y);
    // Written as negations so that NaN extents count as no overlap.
    if (!(ix > 0.0) || !(iy > 0.0)) return false;
    // Zero-area boxes would divide by zero; the floor keeps the ratio finite.
    double smaller = std::max(std::min(b.w * b.h, r.w * r.h), 0.000000001);
    // The test uses the intersection over the smaller area, so a small box mostly inside a large
    // region counts even if it covers little of the region.
    return (ix * iy) / smaller > 0.4;
}

}  // namespace

bool is_sensitive(std::string_view text) {
    std::string_view s = trim_unicode_space(text);
    // Lines under 6 bytes are skipped; no pattern below can match something that short anyway.
    if (s.size() < 6) return false;
    const Patterns& p = patterns();
    if (matches(p.email, s)) return true;
    if (matches(p.card, s)) return true;
    for (std::string_view word : split_unicode_space(s)) {
        size_t b = 0;
        size_t e = word.size();
        while (b < e && !token_char(word[b])) ++b;
        while (e > b && !token_char(word[e - 1])) --e;
        std::string_view core = word.substr(b, e - b);
        // A bare prefix such as "sk-" in ordinary text must be followed by enough characters to
        // reach 12.
        if (core.size() >= 12) {
            for (std::string_view prefix : kTokenPrefixes) {
                if (core.starts_with(prefix)) return true;
            }
        }
        if (looks_like_key(core)) return true;
    }
    return false;
}

OcrBox pad_box(const OcrLine& line, uint64_t t_ms) {
    return OcrBox{t_ms, std::max(line.x - 0.008, 0.0), std::max(line.y - 0.008, 0.0),
                  std::min(line.w + 0.016, 1.0), std::min(line.h + 0.016, 1.0)};
}

std::vector<BlurRegion> merge_boxes(const std::vector<OcrBox>& boxes, uint64_t interval_ms,
                                    uint64_t duration_ms) {
    const uint64_t d = std::max<uint64_t>(duration_ms, 1);
    const uint64_t half = interval_ms / 2;
    const uint64_t reach = add_saturating(interval_ms, half);
    std::vector<BlurRegion> regions;
    for (const OcrBox& box : boxes) {
        // With a 1000 ms interval, a box at t=3000 covers 2500 to 4000, and end is capped at the
        // duration.
        uint64_t end = std::min(add_saturating(box.t_ms, interval_ms), d);
        uint64_t start = box.t_ms < half ? 0 : box.t_ms - half;
        // Near the end of a short recording the cap can push end below start; start follows it
        // down.
        if (start > end) start = end;

        auto it = std::find_if(regions.begin(), regions.end(), [&](const BlurRegion& r) {
            // A box joins the first region that ended no more than one and a half intervals before
            // its frame and overlaps it; with 1000 ms, a region ending at 4000 accepts boxes up to
            // t=5500.
            return add_saturating(r.end_ms, reach) >= box.t_ms && overlaps(box, r);
        });
        // The region grows to the bounding box of both, and its end moves forward to cover the new
        // frame.
        if (it != regions.end()) {
            double x0 = std::min(box.x, it->x);
            double y0 = std::min(box.y, it->y);
            double x1 = std::max(box.x + box.w, it->x + it->w);
            double y1 = std::max(box.y + box.h, it->y + it->h);
            it->x = x0;
            it->y = y0;
            it->w = x1 - x0;
            it->h = y1 - y0;
            it->end_ms = std::max(it->end_ms, end);
        } else {
            regions.push_back(BlurRegion{"blur-" + std::to_string(regions.size()), start, end,
                                         box.x, box.y, box.w, box.h});
        }
    }
    return regions;
}

}  // namespace velquin::ocr
