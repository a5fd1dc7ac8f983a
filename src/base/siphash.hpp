// SipHash with a 128-bit key (two 64-bit halves), C compression and D
// finalisation rounds. SipHash-1-3 with a zero key fingerprints the recovery
// copy; other round counts exist so the code can be checked against the
// published SipHash-2-4 vectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velquin {

template <int C, int D>
class SipHasher {
public:
    SipHasher(uint64_t k0, uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(std::string_view bytes) {
        for (unsigned char c : bytes) {
            tail_ |= static_cast<uint64_t>(c) << (8 * (length_ % 8));
            ++length_;
            if (length_ % 8 == 0) {
                compress(tail_);
                tail_ = 0;
            }
        }
    }

    void write_u64_le(uint64_t v) {
        char buf[8];
        for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        write(std::string_view(buf, 8));
    }

    uint64_t finish() const {
        SipHasher s = *this;
        s.compress(s.tail_ | (static_cast<uint64_t>(s.length_ & 0xff) << 56));
        s.v2_ ^= 0xff;
        for (int i = 0; i < D; ++i) s.round();
        return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
    }

private:
    static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }

    void compress(uint64_t m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round();
        v0_ ^= m;
    }

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;
    uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace velquin
