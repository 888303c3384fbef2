/*
 * Builds a perfect-hash layout for a list of distinct paths. lay_out_table draws keys from a fixed
 * splitmix64 sequence and hands each one to try_key until a key works. For each key, try_key
 * hashes every path, groups the paths into buckets by g, and finds for each bucket a displacement
 * pair that sends all its paths to separate free slots among n. The result holds the key, one pair
 * per bucket and the path index in each slot.
 */
#include "assets/table_layout.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

namespace quorvel::tools {
namespace {

constexpr std::size_t kPathsPerPair = 5;
constexpr int kKeyAttempts = 1000;

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Hash and displace: the fullest buckets are placed first, while most slots are still
// free; each bucket takes the first (d1, d2) that sends all its paths to free slots.
std::optional<TableLayout> try_key(std::uint64_t key, std::span<const std::string> paths) {
    const std::size_t n = paths.size();
    // Rounds up, so 12 paths give (12 + 4) / 5 = 3 buckets.
    const std::size_t pairs = (n + kPathsPerPair - 1) / kPathsPerPair;

    std::vector<context::PathHash> hashes(n);
    std::vector<std::vector<std::size_t>> buckets(pairs);
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = context::hash_path(key, paths[i]);
        buckets[hashes[i].g % pairs].push_back(i);
    }
    std::vector<std::size_t> by_size(pairs);
    std::iota(by_size.begin(), by_size.end(), std::size_t{0});
    // Stable sorting keeps equal-sized buckets in index order, so a given key always yields the
    // same layout.
    std::stable_sort(by_size.begin(), by_size.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    TableLayout layout{key, std::vector<context::Displacement>(pairs), std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    std::vector<std::size_t> slots;
    for (const std::size_t b : by_size) {
        const std::vector<std::size_t>& bucket = buckets[b];
        if (bucket.empty()) continue;
        bool placed = false;
        // Each of d1 and d2 runs over [0, n), so a bucket gets up to n * n tries before the key is
        // given up.
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                slots.clear();
                for (const std::size_t i : bucket) {
                    const std::size_t slot = context::displace(hashes[i].f1, hashes[i].f2, d1, d2) % n;
                    // A slot clashes if an earlier bucket holds it or another path of this bucket
                    // already chose it.
                    if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
                    slots.push_back(slot);
                }
                if (slots.size() != bucket.size()) continue;
                // slots was filled in bucket order, so slots[k] belongs to bucket[k].
                for (std::size_t k = 0; k < bucket.size(); ++k) {
                    taken[slots[k]] = true;
                    layout.order[slots[k]] = bucket[k];
                }
                layout.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return layout;
}

}  // namespace

Result<TableLayout> lay_out_table(std::span<const std::string> paths) {
    if (paths.empty()) return TableLayout{};
    const std::set<std::string_view> distinct(paths.begin(), paths.end());
    if (distinct.size() != paths.size()) return fail("a path is listed twice");

    // A fixed seed makes the key sequence, and so the layout, repeat on every run.
    std::uint64_t seed = 0x51ed2701a3c5f00dULL;
    for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
        if (std::optional<TableLayout> layout = try_key(splitmix64(seed), paths)) return std::move(*layout);
    }
    return fail("no hash key places every path on a slot of its own");
}

}  // namespace quorvel::tools
