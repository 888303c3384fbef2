// Lays out a perfect-hash table: a hash key and displacement pairs under which every
// path lands on a slot of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "context/hashing/perfect_hash.h"

namespace quorvel::tools {

struct TableLayout {
    std::uint64_t hash_key = 0;
    std::vector<context::Displacement> displacements;  // one pair per five paths, rounded up
    std::vector<std::size_t> order;                    // order[slot]: index of the path placed there
};

// Deterministic: the same paths always give the same layout. No paths give an empty
// layout, which answers every lookup with nothing. Fails on a repeated path.
Result<TableLayout> lay_out_table(std::span<const std::string> paths);

}  // namespace quorvel::tools
