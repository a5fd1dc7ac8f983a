// The background pieces: the colour parser and its messages, the box blur
// against a direct reference, the gradient's angle convention, the ambient
// wash, and background pictures (PNG and JPEG, cover scaling, errors).
#include "render/effects/background.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "render/image_io.hpp"
#include "render/pool.hpp"

namespace velquin::render::effects::background {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the files a test writes, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "velquin-bg-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

TEST(ParseHex, AcceptedForms) {
    struct Case {
        std::string text;
        Rgb want;
    };
    const std::vector<Case> cases = {
        {"fff", {255, 255, 255}},          {"#fff", {255, 255, 255}},
        {"  ##FFFFFF  ", {255, 255, 255}}, {"#1e3c72", {0x1e, 0x3c, 0x72}},
        {"ABC", {0xaa, 0xbb, 0xcc}},       {"\t#000000\n", {0, 0, 0}},
        {"#0a0B0c", {10, 11, 12}},
    };
    for (const Case& c : cases) {
        auto got = parse_hex(c.text);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << err_str(got.error());
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(ParseHex, RefusedFormsAndTheirMessages) {
    struct Case {
        std::string text;
        std::string want;  // the whole chain
    };
    const std::vector<Case> cases = {
        {"#abcd", "invalid color \"#abcd\""},
        {"", "invalid color \"\""},
        {"#", "invalid color \"#\""},
        {"#fffffff", "invalid color \"#fffffff\""},
        {"#ggg", "invalid color \"#ggg\": invalid digit found in string"},
        // No sign, prefix or inner space is a digit.
        {"+12345", "invalid color \"+12345\": invalid digit found in string"},
        {"0x1234", "invalid color \"0x1234\": invalid digit found in string"},
        {"ff fff", "invalid color \"ff fff\": invalid digit found in string"},
        {"# ff", "invalid color \"# ff\": invalid digit found in string"},
        // The argument is shown as given, escaped.
        {"a\"b\\\n", "invalid color \"a\\\"b\\\\\\n\""},
        {std::string("\x01\x7f", 2), "invalid color \"\\u{1}\\u{7f}\""},
        {"  #12  ", "invalid color \"  #12  \""},
    };
    for (const Case& c : cases) {
        auto got = parse_hex(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(err_str(got.error()), c.want);
    }
}

// The blur as written: every output sample the floored mean of the 2r+1
// clamped input samples, rows first, then columns.
std::vector<uint8_t> reference_blur(const std::vector<uint8_t>& in, size_t w, size_t h, size_t r) {
    auto pass = [&](const std::vector<uint8_t>& src, bool horizontal) {
        std::vector<uint8_t> out(src.size());
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    uint64_t sum = 0;
                    for (int64_t k = -static_cast<int64_t>(r); k <= static_cast<int64_t>(r); ++k) {
                        int64_t sx = static_cast<int64_t>(x), sy = static_cast<int64_t>(y);
                        if (horizontal)
                            sx = std::clamp<int64_t>(sx + k, 0, static_cast<int64_t>(w) - 1);
                        else
                            sy = std::clamp<int64_t>(sy + k, 0, static_cast<int64_t>(h) - 1);
                        sum += src[(static_cast<size_t>(sy) * w + static_cast<size_t>(sx)) * 4 + c];
                    }
                    out[(y * w + x) * 4 + c] = static_cast<uint8_t>(sum / (2 * r + 1));
                }
            }
        }
        return out;
    };
    return pass(pass(in, true), false);
}

TEST(BoxBlur, MatchesTheDirectMeanForEveryRadius) {
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair<size_t, size_t>{13, 7}, {1, 9}, {9, 1}, {40, 23}}) {
        std::vector<uint8_t> img(w * h * 4);
        for (auto& b : img) b = static_cast<uint8_t>(rng());
        for (size_t r : {1, 2, 5, 12, 60}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " r=" << r);
            std::vector<uint8_t> got = img;
            box_blur(got, w, h, r);
            EXPECT_EQ(got, reference_blur(img, w, h, r));
        }
    }
}

TEST(BoxBlur, StatedCases) {
    // A single pixel and a uniform image stay as they are; radius 0 does
    // nothing.
    std::vector<uint8_t> one = {10, 20, 30, 40};
    box_blur(one, 1, 1, 5);
    EXPECT_EQ(one, (std::vector<uint8_t>{10, 20, 30, 40}));
    std::vector<uint8_t> flat(7 * 5 * 4, 99);
    box_blur(flat, 7, 5, 3);
    EXPECT_EQ(flat, std::vector<uint8_t>(7 * 5 * 4, 99));
    std::vector<uint8_t> same = {1, 2, 3, 4, 200, 100, 50, 25};
    box_blur(same, 2, 1, 0);
    EXPECT_EQ(same, (std::vector<uint8_t>{1, 2, 3, 4, 200, 100, 50, 25}));

    // Worked by hand: a bright pixel in a row of five, radius 1; and a row
    // of three blurred with a radius larger than the row (edges repeat).
    std::vector<uint8_t> row5(5 * 4, 0);
    row5[2 * 4] = 255;
    box_blur(row5, 5, 1, 1);
    const uint8_t want5[] = {0, 85, 85, 85, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row5[i * 4], want5[i]) << i;
    std::vector<uint8_t> row3 = {30, 0, 0, 0, 60, 0, 0, 0, 90, 0, 0, 0};
    box_blur(row3, 3, 1, 10);
    EXPECT_EQ(row3[0], 57);  // (11*30 + 60 + 9*90) / 21
    EXPECT_EQ(row3[4], 60);  // (10*30 + 60 + 10*90) / 21
    EXPECT_EQ(row3[8], 62);  // (9*30 + 60 + 11*90) / 21
}

TEST(BoxBlur, SameBytesForAnyNumberOfThreads) {
    std::mt19937 rng(11);
    const size_t w = 301, h = 257;
    std::vector<uint8_t> img(w * h * 4);
    for (auto& b : img) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> first;
    for (size_t threads : {1, 2, 8}) {
        ThreadLimit limit(threads);
        std::vector<uint8_t> got = img;
        box_blur(got, w, h, 9);
        if (first.empty()) first = got;
        EXPECT_EQ(got, first) << threads;
    }
}

const uint8_t* px(const std::vector<uint8_t>& f, size_t w, size_t x, size_t y) {
    return &f[(y * w + x) * 4];
}

TEST(Gradient, AngleConvention) {
    const Rgb from{0, 0, 0}, to{200, 100, 50};
    const size_t w = 5, h = 5;
    std::vector<uint8_t> a0(w * h * 4), a90(w * h * 4), a180(w * h * 4);
    fill_gradient(a0, w, h, from, to, 0.0);
    fill_gradient(a90, w, h, from, to, 90.0);
    fill_gradient(a180, w, h, from, to, 180.0);
    // 0 degrees: `to` at the top, `from` at the bottom; the corners' rows
    // reach t = 0.9 and 0.1 on a 5-row frame (t = ((0.5 - y')/2.5 + 1) / 2).
    EXPECT_EQ(px(a0, w, 0, 0)[0], 180);
    EXPECT_EQ(px(a0, w, 4, 4)[0], 20);
    // The exact centre of an odd frame is halfway.
    EXPECT_EQ(px(a0, w, 2, 2)[0], 100);
    EXPECT_EQ(px(a0, w, 2, 2)[1], 50);
    EXPECT_EQ(px(a0, w, 2, 2)[2], 25);
    EXPECT_EQ(px(a0, w, 2, 2)[3], 255);
    // 90 degrees runs from left to right; 180 reverses 0.
    EXPECT_EQ(px(a90, w, 0, 2)[0], 20);
    EXPECT_EQ(px(a90, w, 4, 2)[0], 180);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            EXPECT_NEAR(px(a180, w, x, y)[0], px(a0, w, x, h - 1 - y)[0], 1);
        }
    }
    // A wide frame at 45 degrees: the two far corners reach the colours.
    std::vector<uint8_t> wide(64 * 16 * 4);
    fill_gradient(wide, 64, 16, from, to, 45.0);
    EXPECT_LE(px(wide, 64, 0, 15)[0], 8);
    EXPECT_GE(px(wide, 64, 63, 0)[0], 192);
    // An angle that is not a number paints the middle colour everywhere.
    std::vector<uint8_t> nan(w * h * 4);
    fill_gradient(nan, w, h, from, to, std::nan(""));
    for (size_t i = 0; i < w * h; ++i) EXPECT_EQ(nan[i * 4], 100);
}

// A source whose column 0 and row 0 have their own colour.
std::vector<uint8_t> edge_source(size_t w, size_t h) {
    std::vector<uint8_t> s(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &s[(y * w + x) * 4];
            if (x == 0)
                p[0] = 100, p[1] = 150, p[2] = 200;
            else if (y == 0)
                p[0] = 50, p[1] = 60, p[2] = 70;
            else
                p[0] = 255, p[1] = 0, p[2] = 255;
            p[3] = 255;
        }
    }
    return s;
}

TEST(Ambient, WindowOutsideTheSourceTakesTheEdgePixels) {
    const size_t sw = 40, sh = 30;
    const auto src = edge_source(sw, sh);
    const uint32_t ow = 48, oh = 27;
    std::vector<uint8_t> out(ow * oh * 4, 7);
    // Wholly left of the source: every cell falls back to column 0 (below
    // row 0 for all but the top cells, whose rows clamp into row 0..).
    render_ambient_into(out, src, sw, sh, 0.0, {-2.0, 0.1, 1.0, 0.8}, ow, oh, std::nullopt);
    // Intensity 0 scales by 0.16: (100, 150, 200) -> (16, 24, 32).
    for (size_t i = 0; i < ow * oh; ++i) {
        ASSERT_EQ(out[i * 4 + 0], 16) << i;
        ASSERT_EQ(out[i * 4 + 1], 24) << i;
        ASSERT_EQ(out[i * 4 + 2], 32) << i;
        ASSERT_EQ(out[i * 4 + 3], 255) << i;
    }
    // Wholly above it, from column 1 on: row 0's colour; intensity 100 and
    // above scale by 0.62: (50, 60, 70) -> (31, 37, 43).
    for (double intensity : {100.0, 250.0}) {
        render_ambient_into(out, src, sw, sh, intensity, {0.2, -3.0, 0.7, 1.0}, ow, oh,
                            std::nullopt);
        for (size_t i = 0; i < ow * oh; ++i) {
            ASSERT_EQ(out[i * 4 + 0], 31) << i;
            ASSERT_EQ(out[i * 4 + 1], 37) << i;
            ASSERT_EQ(out[i * 4 + 2], 43) << i;
        }
    }
}

TEST(Ambient, MatchesTheCellAverageOfAFlatPicture) {
    // A source of one colour: every cell has it, the blur keeps it, and the
    // brightness factor at intensity 50 is 0.39: 200 -> 78.
    std::vector<uint8_t> src(64 * 36 * 4);
    for (size_t i = 0; i < 64 * 36; ++i) {
        src[i * 4] = 200, src[i * 4 + 1] = 100, src[i * 4 + 2] = 10, src[i * 4 + 3] = 255;
    }
    std::vector<uint8_t> out(32 * 18 * 4);
    render_ambient_into(out, src, 64, 36, 50.0, {0.25, 0.25, 0.5, 0.5}, 32, 18, std::nullopt);
    for (size_t i = 0; i < 32 * 18; ++i) {
        ASSERT_EQ(out[i * 4], 78);
        ASSERT_EQ(out[i * 4 + 1], 39);
        ASSERT_EQ(out[i * 4 + 2], 4);
    }
}

TEST(Ambient, SkipBlockIsLeftExactlyAsItWas) {
    std::mt19937 rng(3);
    std::vector<uint8_t> src(50 * 40 * 4);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    const uint32_t ow = 60, oh = 34;
    std::vector<uint8_t> out(ow * oh * 4, 0xAB);
    const InteriorRect skip{10, 45, 5, 30};
    render_ambient_into(out, src, 50, 40, 70.0, {0, 0, 1, 1}, ow, oh, skip);
    std::vector<uint8_t> full(ow * oh * 4, 0);
    render_ambient_into(full, src, 50, 40, 70.0, {0, 0, 1, 1}, ow, oh, std::nullopt);
    for (size_t y = 0; y < oh; ++y) {
        for (size_t x = 0; x < ow; ++x) {
            const bool inside = x >= skip.x0 && x < skip.x1 && y >= skip.y0 && y < skip.y1;
            const uint8_t* p = px(out, ow, x, y);
            if (inside) {
                ASSERT_EQ(p[0], 0xAB) << x << "," << y;
                ASSERT_EQ(p[3], 0xAB);
            } else {
                ASSERT_EQ(0, std::memcmp(p, px(full, ow, x, y), 4)) << x << "," << y;
            }
        }
    }
}

// A picture whose every column has its own red value.
image::Rgba columns_picture(uint32_t w, uint32_t h) {
    image::Rgba p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p.pixels[(static_cast<size_t>(y) * w + x) * 4];
            q[0] = static_cast<uint8_t>(10 + 40 * x);
            q[1] = static_cast<uint8_t>(5 * y);
            q[2] = 77;
            q[3] = static_cast<uint8_t>(200 + x);
        }
    }
    return p;
}

void write_png(const std::string& path, const image::Rgba& p) {
    ASSERT_TRUE(image::write_png_file(path, p).has_value());
}

TEST(BackgroundImage, PngCoverCropsTheOverflowEqually) {
    TempDir dir;
    // 4x2 into 2x2: scale 1, one column cropped on each side; the alpha of
    // the picture is kept.
    write_png(dir.file("four.png"), columns_picture(4, 2));
    auto got = load_image(dir.file("four.png"), 2, 2);
    ASSERT_TRUE(got.has_value()) << err_str(got.error());
    ASSERT_EQ(got->size(), 2u * 2 * 4);
    EXPECT_EQ((*got)[0], 50);
    EXPECT_EQ((*got)[4], 90);
    EXPECT_EQ((*got)[3], 201);
    EXPECT_EQ((*got)[8 + 1], 5);
    // 5x2 into 2x2: three columns over, one cropped on the left and two on
    // the right.
    write_png(dir.file("five.PNG"), columns_picture(5, 2));
    got = load_image(dir.file("five.PNG"), 2, 2);
    ASSERT_TRUE(got.has_value()) << err_str(got.error());
    EXPECT_EQ((*got)[0], 50);
    EXPECT_EQ((*got)[4], 90);
}

TEST(BackgroundImage, ScalesUpUntilItCovers) {
    TempDir dir;
    image::Rgba flat{3, 2, std::vector<uint8_t>(3 * 2 * 4)};
    for (size_t i = 0; i < 6; ++i) {
        flat.pixels[i * 4] = 12, flat.pixels[i * 4 + 1] = 34, flat.pixels[i * 4 + 2] = 56;
        flat.pixels[i * 4 + 3] = 255;
    }
    write_png(dir.file("flat.png"), flat);
    auto got = load_image(dir.file("flat.png"), 40, 90);
    ASSERT_TRUE(got.has_value()) << err_str(got.error());
    ASSERT_EQ(got->size(), 40u * 90 * 4);
    for (size_t i = 0; i < 40 * 90; ++i) {
        ASSERT_EQ((*got)[i * 4], 12);
        ASSERT_EQ((*got)[i * 4 + 2], 56);
    }
}

TEST(BackgroundImage, JpegByExtensionInAnyCase) {
    TempDir dir;
    const std::string fixture = std::string(VELQUIN_FIXTURES) + "/render/background.jpg";
    fs::copy_file(fixture, dir.file("shot.JPEG"));
    for (const std::string& path : {fixture, dir.file("shot.JPEG")}) {
        auto got = load_image(path, 32, 18);
        ASSERT_TRUE(got.has_value()) << err_str(got.error());
        // Left half (200, 40, 40), right half (40, 80, 200), up to the
        // loss of the encoding.
        const uint8_t* left = &(*got)[(9 * 32 + 4) * 4];
        const uint8_t* right = &(*got)[(9 * 32 + 27) * 4];
        EXPECT_NEAR(left[0], 200, 8);
        EXPECT_NEAR(left[1], 40, 8);
        EXPECT_NEAR(right[2], 200, 8);
        EXPECT_NEAR(right[1], 80, 8);
        EXPECT_EQ(left[3], 255);
    }
}

TEST(BackgroundImage, Errors) {
    TempDir dir;
    {
        std::ofstream(dir.file("junk.png")) << "not a picture at all";
        std::ofstream(dir.file("junk.jpg")) << "not a picture at all";
        std::ofstream(dir.file("anim.gif")) << "GIF89a";
    }
    // A PNG cut short after its header.
    std::vector<uint8_t> png = *image::encode_png(columns_picture(40, 40));
    std::ofstream(dir.file("short.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), 60);

    auto missing = load_image("/no/such/dir/wall.png", 8, 8);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(
        err_str(missing.error()),
        "loading background image /no/such/dir/wall.png: No such file or directory (os error 2)");

    auto gif = load_image(dir.file("anim.gif"), 8, 8);
    ASSERT_FALSE(gif.has_value());
    EXPECT_EQ(err_str(gif.error()),
              "loading background image " + dir.file("anim.gif") +
                  ": unsupported image format \"gif\" (use a PNG or JPEG file)");

    for (const char* name : {"junk.png", "junk.jpg", "short.png"}) {
        auto bad = load_image(dir.file(name), 8, 8);
        ASSERT_FALSE(bad.has_value()) << name;
        const std::string text = err_str(bad.error());
        EXPECT_EQ(text.rfind("loading background image " + dir.file(name) + ": invalid ", 0), 0u)
            << text;
    }
}

}  // namespace
}  // namespace velquin::render::effects::background
