// Where a path sits in a perfect-hash table: one SipHash-1-3-128 of the path, one
// displacement pair picked by the hash, one slot. The build step that lays the tables
// out and the lookup at run time both go through here, so they cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel::context {

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

struct PathHash {
    std::uint32_t g = 0;   // upper 32 bits of h1: picks the displacement pair
    std::uint32_t f1 = 0;  // lower 32 bits of h1
    std::uint32_t f2 = 0;  // lower 32 bits of h2
};

// The path's bytes alone, keyed (0, hash_key).
PathHash hash_path(std::uint64_t hash_key, std::string_view path);

// Wraps modulo 2^32 by design.
constexpr std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) {
    return d2 + f1 * d1 + f2;
}

// The slot the path lands on, whether or not the path is there; nothing for a map
// without displacement pairs or entries.
std::optional<std::size_t> slot_of(std::uint64_t hash_key, std::span<const Displacement> displacements,
                                   std::size_t entry_count, std::string_view path);

}  // namespace quorvel::context
