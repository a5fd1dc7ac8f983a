// Golden images of the renderer tests: RGBA frames stored byte for byte as
// PAM files (netpbm "P7", RGB_ALPHA) under tests/fixtures/render/. Setting
// VELQUIN_UPDATE_GOLDENS=1 rewrites them from the current output instead of
// comparing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velquin::render::test {

struct Image {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> rgba;
};

std::string golden_path(const std::string& name);
bool updating_goldens();
bool write_pam(const std::string& path, const Image& image);
bool read_pam(const std::string& path, Image& image, std::string& error);

// Compares `image` with the golden `name` (or rewrites it when updating);
// returns an empty string when they match, else a description of the first
// difference.
std::string compare_with_golden(const std::string& name, const Image& image);

}  // namespace velquin::render::test
