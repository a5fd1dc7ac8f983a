// Serving the page: which table entry answers a request path, the content
// types, and the Brotli round trip of an entry.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_assets.hpp"

namespace velquin::shell {
namespace {

// A function-local static built once, on the first call. The third field holds an entry's bytes;
// test 605 puts Brotli data there. The "/a b/é.css" entry has a space and a non-ASCII letter, so
// percent-decoding can be checked.
const std::vector<PageAsset>& table() {
    static const std::vector<PageAsset> t = {
        {"/index.html", "text/html", "page"},
        {"/assets/index-AbC1.js", "text/javascript", "entry"},
        {"/settings.html", "text/html", "settings page"},
        {"/help/index.html", "text/html", "help page"},
        {"/a b/é.css", "text/css", "spaced"},
    };
    return t;
}

TEST(PageAssets, RequestPathsFindTheirEntryOrThePage) {
    struct Case {
        const char* request;
        const char* served;
    };
    // A traced case: "/help/" loses its one trailing slash to become "/help". That is no entry and
    // neither is "/help.html", so "/help/index.html" answers. "/settings" stops one step earlier,
    // at "/settings.html".
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/index-AbC1.js", "/assets/index-AbC1.js"},
        {"/assets/index-AbC1.js/", "/assets/index-AbC1.js"},  // one trailing "/" dropped
        {"/settings", "/settings.html"},                        // then path + ".html"
        {"/help", "/help/index.html"},                          // then path + "/index.html"
        {"/help/", "/help/index.html"},
        {"/a%20b/%C3%A9.css", "/a b/é.css"},                    // percent-decoded
        {"/nope/", "/index.html"},                              // anything else: the page
        {"/assets/missing.js", "/index.html"},
        {"/%FF", "/index.html"},                                // not UTF-8: no match, the page
        {"//assets/index-AbC1.js", "/index.html"},              // only one leading "/" dropped
    };
    for (const auto& c : cases) {
        const PageAsset* hit = find_page_asset(table(), c.request);
        // Every request here finds something because the table holds "/index.html" to fall back
        // on. The ASSERT stops the loop before a null hit would be dereferenced.
        ASSERT_NE(hit, nullptr) << c.request;
        EXPECT_EQ(hit->path, c.served) << c.request;
    }
}

// With no "/index.html" entry there is nothing to fall back on, so a path that matches no entry
// gives nullptr.
TEST(PageAssets, WithoutAPageShellUnknownPathsFindNothing) {
    const std::vector<PageAsset> bare = {{"/a.js", "text/javascript", ""}};
    EXPECT_EQ(find_page_asset(bare, "/b.js"), nullptr);
    EXPECT_NE(find_page_asset(bare, "/a.js"), nullptr);
}

TEST(PageAssets, ContentTypesFollowTheExtension) {
    // "/a.CSS" gives "text/css", so the extension is matched regardless of case. An unknown
    // extension or none at all gives "application/octet-stream".
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},   {"/a.js", "text/javascript"},  {"/a.CSS", "text/css"},
        {"/f.ttf", "font/ttf"},         {"/f.woff2", "font/woff2"},    {"/i.svg", "image/svg+xml"},
        {"/i.png", "image/png"},        {"/m.json", "application/json"}, {"/x.bin", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(page_mime_type(path), type) << path;
}

TEST(PageAssets, EntriesDecompressToTheirBytesAndDamageIsReported) {
    std::string original(100000, '\0');
    // Byte i is (i * 7919) mod 251. For example, byte 1 is 7919 − 31 × 251 = 138. The data varies,
    // so the stream is not a trivial run, and every byte stays within 0..250.
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>((i * 7919) % 251);
    // The buffer starts at Brotli's upper bound for the compressed size. size goes in as that
    // capacity and comes back as the bytes actually written, hence the resize after the call at
    // quality 5.
    std::string packed(BrotliEncoderMaxCompressedSize(original.size()), '\0');
    size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, original.size(),
                                      reinterpret_cast<const uint8_t*>(original.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(size);
    PageAsset entry{"/big.bin", "application/octet-stream", packed};
    auto out = decompress_page_asset(entry);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, original);

    // A stream cut in half must fail rather than yield short output, and the error names the
    // entry's path.
    std::string cut = packed.substr(0, packed.size() / 2);
    PageAsset damaged{"/big.bin", "application/octet-stream", cut};
    auto bad = decompress_page_asset(damaged);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(err_str(bad.error()), "the page file /big.bin is damaged");
}

}  // namespace
}  // namespace velquin::shell
