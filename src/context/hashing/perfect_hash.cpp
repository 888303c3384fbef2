/*
 * Computes a path's slot: the keyed SipHash-1-3-128 digest is split into three 32-bit words, one
 * choosing a displacement pair and two mixed with that pair into a slot.
 */
#include "context/hashing/perfect_hash.h"

#include "context/hashing/siphash.h"

namespace quorvel::context {

PathHash hash_path(std::uint64_t hash_key, std::string_view path) {
    const Hash128 h = siphash13_128(SipKey{0, hash_key}, path);
    return PathHash{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                    static_cast<std::uint32_t>(h.h2)};
}

std::optional<std::size_t> slot_of(std::uint64_t hash_key, std::span<const Displacement> displacements,
                                   std::size_t entry_count, std::string_view path) {
    // Guards both modulo operations below against division by zero.
    if (displacements.empty() || entry_count == 0) return std::nullopt;
    const PathHash h = hash_path(hash_key, path);
    const Displacement d = displacements[h.g % displacements.size()];
    return displace(h.f1, h.f2, d.d1, d.d2) % entry_count;
}

}  // namespace quorvel::context
