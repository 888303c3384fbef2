/*
 * Implements SipHash with the round counts as template parameters: absorb keys the four-word
 * state, mixes in each little-endian 8-byte block with C rounds, then the length-tagged tail
 * block, and the 64- and 128-bit forms differ only in their tweaks and in how many finalisations
 * they fold.
 */
#include "context/hashing/siphash.h"

#include <bit>

namespace quorvel::context {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    template <int Rounds>
    void rounds() {
        for (int i = 0; i < Rounds; ++i) round();
    }

    std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le64(const char* p) {
    std::uint64_t word = 0;
    // Builds the word from the highest byte down, so the first byte lands in the low bits whatever
    // the host's byte order.
    for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(p[i]);
    return word;
}

// Absorbs the whole message, the final block carrying the length in its top byte.
template <int C>
SipState absorb(SipKey key, std::string_view bytes, bool wide) {
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
               key.k1 ^ 0x7465646279746573ULL};
    if (wide) s.v1 ^= 0xee;

    // Rounds the length down to a multiple of 8; for 13 bytes, full is 8 and the 5 bytes left go
    // into last.
    const std::size_t full = bytes.size() & ~std::size_t{7};
    for (std::size_t at = 0; at < full; at += 8) {
        const std::uint64_t m = load_le64(bytes.data() + at);
        s.v3 ^= m;
        s.rounds<C>();
        s.v0 ^= m;
    }
    // Only the length's low byte survives the shift, so a 300-byte message tags its last block
    // with 44.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
    for (std::size_t i = 0; i < bytes.size() - full; ++i) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[full + i])) << (8 * i);
    }
    s.v3 ^= last;
    s.rounds<C>();
    s.v0 ^= last;
    return s;
}

}  // namespace

template <int C, int D>
std::uint64_t siphash_64(SipKey key, std::string_view bytes) {
    SipState s = absorb<C>(key, bytes, false);
    s.v2 ^= 0xff;
    s.rounds<D>();
    return s.fold();
}

template <int C, int D>
Hash128 siphash_128(SipKey key, std::string_view bytes) {
    SipState s = absorb<C>(key, bytes, true);
    s.v2 ^= 0xee;
    s.rounds<D>();
    const std::uint64_t h1 = s.fold();
    s.v1 ^= 0xdd;
    s.rounds<D>();
    return Hash128{h1, s.fold()};
}

// The templates are defined only in this file, so any round pair not instantiated here fails to
// link.
template std::uint64_t siphash_64<1, 3>(SipKey, std::string_view);
template std::uint64_t siphash_64<2, 4>(SipKey, std::string_view);
template Hash128 siphash_128<1, 3>(SipKey, std::string_view);
template Hash128 siphash_128<2, 4>(SipKey, std::string_view);

}  // namespace quorvel::context
