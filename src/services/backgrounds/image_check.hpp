// Checks that bytes hold a complete PNG or JPEG image: the format is
// recognised from the leading signature, the whole image is decoded row by
// row and the pixels are dropped. An image whose decoded pixels would take
// more than the limit fails before anything large is allocated.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace velquin::backgrounds {

inline constexpr uint64_t kMaxDecodedBytes = uint64_t{512} << 20;

// Fails with the decoder's message (for example "the image format could not
// be determined", "Not enough image data", "Premature end of JPEG file").
Status check_image(std::string_view bytes, uint64_t max_decoded = kMaxDecodedBytes);

}  // namespace velquin::backgrounds
