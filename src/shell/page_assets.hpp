// The page's files as the desktop program carries them: a table generated at
// build time from the page's own build (every file Brotli-compressed, keyed
// by its path with a leading "/"), and how a request of the page's origin is
// matched against it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velquin::shell {

struct PageAsset {
    std::string_view path;    // "/index.html", "/assets/index-1a2B3c.js"
    std::string_view mime;    // the content type served with it
    std::string_view brotli;  // the file's bytes, Brotli-compressed
};

// The content type of a page file, by its extension (ASCII case ignored);
// "application/octet-stream" for anything else.
std::string_view page_mime_type(std::string_view path);

// The entry that answers a request path (no query): one trailing "/"
// dropped, percent-decoded (bytes that are not UTF-8 become replacement
// characters), one leading "/" dropped, empty meaning "index.html"; then
// "/"+path, "/"+path+".html", "/"+path+"/index.html" and finally
// "/index.html" are looked up, the first hit wins. Null only when the table
// has no "/index.html" either.
const PageAsset* find_page_asset(std::span<const PageAsset> table, std::string_view request_path);

// The original bytes of an entry.
Result<std::string> decompress_page_asset(const PageAsset& asset);

}  // namespace velquin::shell
