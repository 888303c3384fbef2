// SipHash keyed on two 64-bit words, with the round counts as parameters: the asset
// tables use SipHash-1-3 in its 128-bit form, and the published vectors exist for 2-4.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::context {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

struct Hash128 {
    std::uint64_t h1 = 0;  // first output word (the first 8 bytes of the reference output)
    std::uint64_t h2 = 0;  // second output word

    bool operator==(const Hash128&) const = default;
};

// C compression rounds per 8-byte block, D finalisation rounds. Instantiated for
// <1, 3> and <2, 4>.
template <int C, int D>
std::uint64_t siphash_64(SipKey key, std::string_view bytes);

// The reference 128-bit form: v1 starts XORed with 0xee, the finalisation XORs 0xee
// into v2, and the second word comes from XORing 0xdd into v1 and finalising again.
template <int C, int D>
Hash128 siphash_128(SipKey key, std::string_view bytes);

inline Hash128 siphash13_128(SipKey key, std::string_view bytes) { return siphash_128<1, 3>(key, bytes); }

}  // namespace quorvel::context
