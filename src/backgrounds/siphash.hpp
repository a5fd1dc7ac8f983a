// SipHash with a configurable number of rounds: SipHash-c-d takes c
// compression rounds per 8-byte block and d finalisation rounds. The content
// tag of an imported background is SipHash-1-3 with the all-zero key over
// the file's bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velquin::backgrounds {

template <int C, int D>
uint64_t siphash(uint64_t k0, uint64_t k1, std::string_view data) {
    uint64_t v0 = k0 ^ 0x736f6d6570736575ull;
    uint64_t v1 = k1 ^ 0x646f72616e646f6dull;
    uint64_t v2 = k0 ^ 0x6c7967656e657261ull;
    uint64_t v3 = k1 ^ 0x7465646279746573ull;
    auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    auto load_le = [](const unsigned char* p, size_t n) {
        uint64_t m = 0;
        for (size_t i = 0; i < n; ++i) m |= uint64_t(p[i]) << (8 * i);
        return m;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    const size_t whole = n - n % 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = load_le(p + i, 8);
        v3 ^= m;
        for (int r = 0; r < C; ++r) round();
        v0 ^= m;
    }
    uint64_t last = (uint64_t(n) << 56) | load_le(p + whole, n - whole);
    v3 ^= last;
    for (int r = 0; r < C; ++r) round();
    v0 ^= last;
    v2 ^= 0xff;
    for (int r = 0; r < D; ++r) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace velquin::backgrounds
