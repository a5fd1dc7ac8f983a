// Draws the six built-in wallpapers of the background store and writes them
// as PNG files (1920x1080, 8-bit RGB, not interlaced, only IHDR, IDAT and
// IEND) into the folder given as the only argument. Run at build time; the
// files are then carried inside the program. The drawing is a pure function
// of the code, so every build draws the same pictures.
//
// Each picture is a smooth gradient with soft glows and ribbons of light in
// the mood its name suggests, ordered-dithered to 8 bits so that the dark
// gradients show no bands.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kAspect = double(kWidth) / kHeight;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

Rgb hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

double smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A gradient along the direction `angle` (radians, 0 = top to bottom)
// through colour stops at positions 0..1.
struct Gradient {
    double angle;
    std::vector<std::pair<double, Rgb>> stops;

    Rgb at(double x, double y) const {
        // Project the point (x in 0..aspect, y in 0..1) onto the direction,
        // normalised so the picture spans 0..1.
        double dx = std::sin(angle), dy = std::cos(angle);
        double corners[4] = {0, kAspect * dx, dy, kAspect * dx + dy};
        double lo = *std::min_element(corners, corners + 4), hi = *std::max_element(corners, corners + 4);
        double t = (x * dx + y * dy - lo) / (hi - lo);
        if (t <= stops.front().first) return stops.front().second;
        for (size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                double u = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
                return mix(stops[i - 1].second, stops[i].second, smooth(u));
            }
        }
        return stops.back().second;
    }
};

// A soft elliptic glow, screened over what lies below.
struct Glow {
    double x, y, rx, ry;  // centre and radii in picture heights
    Rgb color;
    double strength;

    double weight(double px, double py) const {
        double u = (px - x) / rx, v = (py - y) / ry;
        return strength * std::exp(-(u * u + v * v));
    }
};

// A band of light along a sine curve, brighter above the curve than below
// (like a curtain of light), screened over what lies below.
struct Ribbon {
    double y, amplitude, waves, phase;  // centre line y(x) = y + amplitude * sin(2pi * waves * x / aspect + phase)
    double above, below;                // soft thickness above and below the line
    Rgb color;
    double strength;
    double shimmer;  // 0..1: how much the brightness varies along the band

    double weight(double px, double py) const {
        double centre = y + amplitude * std::sin(2 * kPi * waves * px / kAspect + phase);
        double d = py - centre;
        double spread = d < 0 ? above : below;
        double along = 1 - shimmer * (0.5 + 0.5 * std::sin(2 * kPi * 2.3 * px / kAspect + phase * 1.7));
        return strength * along * std::exp(-(d / spread) * (d / spread));
    }
};

Rgb screen(Rgb base, Rgb light, double w) {
    w = std::clamp(w, 0.0, 1.0);
    return {1 - (1 - base.r) * (1 - light.r * w), 1 - (1 - base.g) * (1 - light.g * w),
            1 - (1 - base.b) * (1 - light.b * w)};
}

struct Design {
    const char* id;
    Gradient gradient;
    std::vector<Ribbon> ribbons;
    std::vector<Glow> glows;
    double vignette;  // darkening towards the corners, 0..1
};

std::vector<Design> designs() {
    return {
        {"aurora",
         {0.0, {{0.0, hex(0x050a1f)}, {0.55, hex(0x0a1f3a)}, {1.0, hex(0x06283a)}}},
         {{0.38, 0.07, 1.2, 0.4, 0.16, 0.05, hex(0x3ef0a0), 0.75, 0.5},
          {0.30, 0.05, 1.7, 2.1, 0.12, 0.04, hex(0x2bd4d9), 0.55, 0.6},
          {0.24, 0.06, 0.9, 4.0, 0.10, 0.03, hex(0x9a6cf6), 0.45, 0.4}},
         {{0.3 * kAspect, 0.95, 0.9, 0.25, hex(0x0f5a6a), 0.35}, {0.85 * kAspect, 0.15, 0.5, 0.3, hex(0x5b3fb0), 0.25}},
         0.35},
        {"sunset",
         {0.0, {{0.0, hex(0x24104f)}, {0.45, hex(0x8c2f6f)}, {0.72, hex(0xe8605a)}, {1.0, hex(0xffb36b)}}},
         {{0.80, 0.015, 0.8, 0.3, 0.03, 0.02, hex(0xffd29a), 0.25, 0.3}},
         {{0.5 * kAspect, 0.78, 0.32, 0.24, hex(0xffe0a0), 0.85},
          {0.5 * kAspect, 0.80, 0.9, 0.35, hex(0xff8a5c), 0.35},
          {0.15 * kAspect, 0.2, 0.5, 0.3, hex(0x6a2a8a), 0.25}},
         0.3},
        {"violet-haze",
         {0.6, {{0.0, hex(0x1e1238)}, {0.5, hex(0x55348f)}, {1.0, hex(0xb48ae0)}}},
         {},
         {{0.25 * kAspect, 0.3, 0.55, 0.45, hex(0xc59bff), 0.35},
          {0.7 * kAspect, 0.65, 0.6, 0.5, hex(0xff9ad5), 0.28},
          {0.55 * kAspect, 0.15, 0.4, 0.3, hex(0x8f7bff), 0.3},
          {0.9 * kAspect, 0.9, 0.45, 0.35, hex(0xf2c4ff), 0.25}},
         0.3},
        {"ocean",
         {0.0, {{0.0, hex(0x1e8fb0)}, {0.45, hex(0x0b4f7e)}, {1.0, hex(0x031a36)}}},
         {{0.42, 0.03, 2.0, 0.3, 0.05, 0.08, hex(0x7fe3f0), 0.25, 0.4},
          {0.58, 0.035, 1.5, 1.9, 0.05, 0.09, hex(0x4cc3e0), 0.2, 0.5},
          {0.74, 0.04, 1.2, 3.3, 0.06, 0.10, hex(0x2a9cc8), 0.15, 0.5}},
         {{0.5 * kAspect, -0.05, 0.9, 0.3, hex(0xbff4ff), 0.35}},
         0.35},
        {"ember",
         {0.0, {{0.0, hex(0x0c0305)}, {0.6, hex(0x2a0808)}, {1.0, hex(0x4a0f08)}}},
         {{0.82, 0.04, 1.1, 0.8, 0.10, 0.05, hex(0xff7a1a), 0.35, 0.6}},
         {{0.5 * kAspect, 1.05, 0.8, 0.35, hex(0xff6a1a), 0.8},
          {0.25 * kAspect, 0.95, 0.4, 0.25, hex(0xd8281a), 0.5},
          {0.78 * kAspect, 0.92, 0.35, 0.22, hex(0xffb03a), 0.45},
          {0.62 * kAspect, 0.55, 0.06, 0.06, hex(0xffc060), 0.5},
          {0.35 * kAspect, 0.42, 0.04, 0.04, hex(0xffa040), 0.45},
          {0.82 * kAspect, 0.35, 0.03, 0.03, hex(0xff8a30), 0.4}},
         0.45},
        {"twilight",
         {0.0, {{0.0, hex(0x0b1330)}, {0.5, hex(0x2f2a66)}, {0.82, hex(0x7a4a8a)}, {1.0, hex(0xc06a7e)}}},
         {{0.86, 0.02, 0.7, 1.0, 0.05, 0.04, hex(0xffb0a0), 0.3, 0.3}},
         {{0.7 * kAspect, 0.95, 0.7, 0.3, hex(0xff9a8a), 0.35},
          {0.2 * kAspect, 0.2, 0.5, 0.35, hex(0x3a4aa0), 0.3},
          {0.8 * kAspect, 0.18, 0.025, 0.025, hex(0xfff2d0), 0.6}},
         0.35},
    };
}

// 8x8 Bayer matrix for the ordered dither.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

unsigned char quantize(double v, int x, int y) {
    double q = v * 255 + (kBayer[y & 7][x & 7] + 0.5) / 64 - 0.5;
    return static_cast<unsigned char>(std::clamp(std::lround(q), 0L, 255L));
}

std::vector<unsigned char> draw(const Design& d) {
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double px = (x + 0.5) / kHeight, py = (y + 0.5) / kHeight;
            Rgb c = d.gradient.at(px, py);
            for (const auto& r : d.ribbons) c = screen(c, r.color, r.weight(px, py));
            for (const auto& g : d.glows) c = screen(c, g.color, g.weight(px, py));
            double cx = px / kAspect - 0.5, cy = py - 0.5;
            double fade = 1 - d.vignette * smooth((cx * cx + cy * cy) * 2.2);
            unsigned char* p = &pixels[(size_t(y) * kWidth + x) * 3];
            p[0] = quantize(c.r * fade, x, y);
            p[1] = quantize(c.g * fade, x, y);
            p[2] = quantize(c.b * fade, x, y);
        }
    }
    return pixels;
}

bool write_png(const std::string& path, const std::vector<unsigned char>& pixels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 6);
    // One IDAT chunk holds the whole picture.
    png_set_compression_buffer_size(png, 1u << 24);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        png_write_row(png, const_cast<png_bytep>(&pixels[size_t(y) * kWidth * 3]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_wallpapers OUTPUT-FOLDER\n");
        return 2;
    }
    for (const auto& d : designs()) {
        std::string path = std::string(argv[1]) + "/" + d.id + ".png";
        if (!write_png(path, draw(d))) {
            std::fprintf(stderr, "make_wallpapers: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
