// The embedded frontend folder: every file as one Brotli stream in constant data, found
// through a perfect-hash table, with the script digests each page's policy must admit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "context/hashing/perfect_hash.h"
#include "shell/asset_provider.h"

namespace quorvel::context {

using shell::PolicyHash;

struct AssetEntry {
    std::string_view path;                // "/splash.html"
    std::span<const std::uint8_t> bytes;  // one complete Brotli stream
};

struct PageHashes {
    std::string_view path;  // "/splash.html"
    std::span<const PolicyHash> hashes;
};

// Entry must have a `path`. Each entry sits at the slot its path hashes to, so a lookup
// is one hash and one comparison.
template <class Entry>
struct PerfectHashMap {
    std::uint64_t hash_key = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> entries;

    const Entry* find(std::string_view path) const {
        const std::optional<std::size_t> slot = slot_of(hash_key, displacements, entries.size(), path);
        if (!slot) return nullptr;
        const Entry& entry = entries[*slot];
        return entry.path == path ? &entry : nullptr;
    }
};

using AssetTable = PerfectHashMap<AssetEntry>;
using PageHashTable = PerfectHashMap<PageHashes>;

// Refers to constant data only; copying or dropping it costs nothing. Keeps no state,
// so any thread may call it at any time.
class EmbeddedAssets final : public shell::AssetProvider {
public:
    EmbeddedAssets(AssetTable asset_table, std::span<const PolicyHash> shared_hashes, PageHashTable page_hash_table)
        : asset_table_(asset_table), shared_hashes_(shared_hashes), page_hash_table_(page_hash_table) {}

    void setup(shell::App& app) override;
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
    std::vector<shell::StoredAsset> iterate() const override;
    std::vector<PolicyHash> hashes_for_page(std::string_view path) const override;

    const AssetTable& asset_table() const { return asset_table_; }
    std::span<const PolicyHash> shared_hashes() const { return shared_hashes_; }
    const PageHashTable& page_hash_table() const { return page_hash_table_; }

private:
    AssetTable asset_table_;
    std::span<const PolicyHash> shared_hashes_;
    PageHashTable page_hash_table_;
};

// The program's own frontend folder; its tables are generated at build time.
EmbeddedAssets embedded_assets();

}  // namespace quorvel::context
