/*
 * Serves the page's embedded files. It maps extensions to content types, resolves a request path
 * to a table entry with html and index fallbacks, and inflates an entry's Brotli bytes through a
 * 64 KiB buffer.
 */
#include "page_assets.hpp"

#include <brotli/decode.h>

#include "base/fs_path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace velquin::shell {

namespace {

// Linear scan with an exact, case-sensitive comparison; the first matching entry wins.
const PageAsset* lookup(std::span<const PageAsset> table, std::string_view key) {
    for (const auto& a : table) {
        if (a.path == key) return &a;
    }
    return nullptr;
}

}  // namespace

std::string_view page_mime_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html"},         {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},           {"json", "application/json"}, {"map", "application/json"},
        {"svg", "image/svg+xml"},      {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},        {"webp", "image/webp"},       {"ico", "image/x-icon"},
        {"ttf", "font/ttf"},           {"otf", "font/otf"},          {"woff", "font/woff"},
        {"woff2", "font/woff2"},       {"wasm", "application/wasm"}, {"txt", "text/plain"},
    };
    std::string_view name = fs_path::file_name(path);
    // A name without an extension, such as "LICENSE", falls straight to the default type.
    if (fs_path::has_extension(name)) {
        std::string_view ext = fs_path::extension(name);
        for (const auto& [e, type] : kTypes) {
            if (text::equal_ignore_ascii_case(ext, e)) return type;
        }
    }
    return "application/octet-stream";
}

const PageAsset* find_page_asset(std::span<const PageAsset> table, std::string_view request_path) {
    std::string_view raw = request_path;
    // Dropping the trailing slash lets "/docs/" become "docs", which then finds "/docs.html" or
    // "/docs/index.html".
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = to_utf8_lossy(fs_path::percent_decode(raw));
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    // For "/editor" the keys tried are "/editor", "/editor.html" and "/editor/index.html", in that
    // order.
    for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
        if (const PageAsset* hit = lookup(table, key)) return hit;
    }
    // Any miss falls back to the entry page, so a path the table lacks still loads the page.
    return lookup(table, "/index.html");
}

Result<std::string> decompress_page_asset(const PageAsset& asset) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::unexpected(Error("out of memory decoding " + std::string(asset.path)));
    std::string out;
    size_t in_left = asset.brotli.size();
    auto* in = reinterpret_cast<const uint8_t*>(asset.brotli.data());
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buffer[65536];
    // The loop keeps going while the decoder wants more room or more input. Each pass empties the
    // buffer into out before the next call.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
        size_t out_left = sizeof buffer;
        auto* next = reinterpret_cast<uint8_t*>(buffer);
        r = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
        out.append(buffer, sizeof buffer - out_left);
        // All input was handed over at once, so a request for more input with none left means the
        // stream ended early. Leaving with that result reports the file as damaged.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && in_left == 0) break;
    }
    // The decoder state is freed before the result is checked, on both the success and failure
    // paths.
    BrotliDecoderDestroyInstance(state);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) {
        return std::unexpected(Error("the page file " + std::string(asset.path) + " is damaged"));
    }
    return out;
}

}  // namespace velquin::shell
