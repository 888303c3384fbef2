// The program's own frontend folder, as embedded, against the files on disk.
#include "context/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "context/hashing/script_hash.h"
#include "support/folder_files.h"

namespace quorvel::context {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every file under the frontend folder, keyed by path; being a std::map it walks in path order,
// which the expected hash list relies on.
std::map<std::string, Bytes> files_on_disk() { return testing::folder_files(QUORVEL_FRONTEND_DIR); }

std::string_view text_of(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The stream header's window size (RFC 7932, section 9.1), or -1 when it is invalid.
int window_bits(std::span<const std::uint8_t> stream) {
    // A missing header byte counts as invalid.
    if (stream.empty()) return -1;
    const unsigned first = stream[0];
    if ((first & 1) == 0) return 16;
    // Bit 0 set and bits 1-3 nonzero give 17 plus those bits: the byte 0x0B has bits 1-3 equal to
    // 5, so 22.
    if (const unsigned n = (first >> 1) & 7; n != 0) return static_cast<int>(17 + n);
    const unsigned m = (first >> 4) & 7;
    // With bits 1-3 zero, bits 4-6 decide: 1 is reserved, 0 means 17, and 2 to 7 mean 10 to 15.
    return m == 1 ? -1 : m == 0 ? 17 : static_cast<int>(8 + m);
}

// Built once and shared by the tests that read the program's own table.
const EmbeddedAssets kAssets = embedded_assets();

TEST(EmbeddedAssets, EveryFileOfTheFolderComesBackAsItIs) {
    const auto files = files_on_disk();
    ASSERT_FALSE(files.empty());
    for (const auto& [path, bytes] : files) {
        const std::optional<Bytes> got = kAssets.get(path);
        ASSERT_TRUE(got.has_value()) << path;
        EXPECT_EQ(*got, bytes) << path;
    }
}

TEST(EmbeddedAssets, IterateYieldsEveryEntryOnceInTableOrder) {
    const auto files = files_on_disk();
    const std::vector<shell::StoredAsset> stored = kAssets.iterate();
    ASSERT_EQ(stored.size(), files.size());
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(files.count(std::string(stored[i].path))) << stored[i].path;
        EXPECT_TRUE(seen.insert(stored[i].path).second) << stored[i].path << " twice";
        // Besides covering each file once, the list follows the table's entry order and points at
        // the table's own stream bytes rather than copies.
        EXPECT_EQ(stored[i].path, kAssets.asset_table().entries[i].path);
        EXPECT_EQ(stored[i].bytes.data(), kAssets.asset_table().entries[i].bytes.data());
    }
}

TEST(EmbeddedAssets, PathsMatchByteForByte) {
    // Only the exact stored bytes find a file: case, a missing or extra slash, a trailing NUL, and
    // the root or empty path all miss.
    for (const std::string_view path : {
             std::string_view("/logo_quorvel.png"),  // the file's extension is upper case
             std::string_view("/LOGO.png"),
             std::string_view("/Splash.html"),
             std::string_view("splash.html"),  // no leading "/"
             std::string_view("/splash.html/"),
             std::string_view("/splash.html\0", 13),
             std::string_view("/"),
             std::string_view(""),
         }) {
        EXPECT_FALSE(kAssets.get(path).has_value()) << path;
    }
}

TEST(EmbeddedAssets, APathOnAnotherEntrysSlotMisses) {
    const AssetTable& table = kAssets.asset_table();
    const std::string_view owner = "/splash.html";
    const std::optional<std::size_t> owner_slot =
        slot_of(table.hash_key, table.displacements, table.entries.size(), owner);
    ASSERT_TRUE(owner_slot.has_value());
    ASSERT_EQ(table.entries[*owner_slot].path, owner);

    // A path of the same length, so that only the bytes tell the two apart.
    std::string intruder;
    // Tries "/splash." plus four lowercase letters, the letters being the base-26 digits of i
    // lowest first (i = 1 gives "/splash.baaa"), and stops at the first one the hash sends to the
    // same slot.
    for (int i = 0; i < 26 * 26 * 26 * 26 && intruder.empty(); ++i) {
        std::string candidate = "/splash.";
        for (int k = i, n = 0; n < 4; ++n, k /= 26) candidate += static_cast<char>('a' + k % 26);
        if (candidate != owner &&
            slot_of(table.hash_key, table.displacements, table.entries.size(), candidate) == owner_slot) {
            intruder = candidate;
        }
    }
    ASSERT_FALSE(intruder.empty());
    // The lookup compares the stored path, so landing on the right slot is not enough.
    EXPECT_EQ(table.find(intruder), nullptr) << intruder;
    EXPECT_FALSE(kAssets.get(intruder).has_value()) << intruder;
}

TEST(EmbeddedAssets, IdenticalFilesShareOneStream) {
    std::map<std::string_view, std::span<const std::uint8_t>> stored;
    for (const shell::StoredAsset& asset : kAssets.iterate()) stored[asset.path] = asset.bytes;
    ASSERT_TRUE(stored.count("/logo.png") && stored.count("/logo_quorvel.PNG"));
    EXPECT_EQ(stored["/logo.png"].data(), stored["/logo_quorvel.PNG"].data());
    EXPECT_EQ(stored["/logo.png"].size(), stored["/logo_quorvel.PNG"].size());

    // And only those: as many streams as distinct contents.
    std::set<Bytes> contents;
    for (const auto& [path, bytes] : files_on_disk()) contents.insert(bytes);
    std::set<const std::uint8_t*> streams;
    for (const auto& [path, bytes] : stored) streams.insert(bytes.data());
    // Distinct contents are counted from the disk and streams from distinct start addresses; equal
    // counts mean no other files were merged and no content was stored twice.
    EXPECT_EQ(streams.size(), contents.size());
}

TEST(EmbeddedAssets, EveryStreamDeclaresWindowBits22) {
    for (const shell::StoredAsset& asset : kAssets.iterate()) {
        EXPECT_EQ(window_bits(asset.bytes), 22) << asset.path;
    }
}

// One record for every script file of the folder, in path order.
std::vector<std::string> shared_sources_expected() {
    std::vector<std::string> sources;
    for (const auto& [path, bytes] : files_on_disk()) {
        // The hash of each .js file's raw bytes, in path order.
        if (path.ends_with(".js")) sources.push_back(script_hash_source(bytes));
    }
    return sources;
}

std::vector<std::string> sources_of(const std::vector<PolicyHash>& hashes) {
    std::vector<std::string> sources;
    for (const PolicyHash& hash : hashes) {
        EXPECT_EQ(hash.directive, "script-src");
        EXPECT_EQ(hash.source.size(), 53u) << hash.source;
        sources.emplace_back(hash.source);
    }
    return sources;
}

TEST(EmbeddedAssets, SplashPageHashesAreTheSharedOnesThenItsInlineScript) {
    const std::optional<Bytes> page = kAssets.get("/splash.html");
    ASSERT_TRUE(page.has_value());
    const std::string_view html = text_of(*page);
    const std::size_t open = html.find("<script>");
    ASSERT_NE(open, std::string_view::npos);
    // Only the first inline script counts: the text between the first "<script>" and the next
    // "</script>".
    const std::size_t start = open + std::string_view("<script>").size();
    const std::size_t end = html.find("</script>", start);
    ASSERT_NE(end, std::string_view::npos);

    std::vector<std::string> expected = shared_sources_expected();
    expected.push_back(script_hash_source(html.substr(start, end - start)));
    // The splash page gets the shared script hashes first and its own inline script's hash last.
    EXPECT_EQ(sources_of(kAssets.hashes_for_page("/splash.html")), expected);
}

TEST(EmbeddedAssets, OtherPathsGetTheSharedHashesOnly) {
    const std::vector<std::string> shared = shared_sources_expected();
    // Other pages, a missing path and the splash page's name without its slash get no inline hash.
    for (const std::string_view path : {"/index.html", "/manifest.json", "/missing.html", "splash.html"}) {
        EXPECT_EQ(sources_of(kAssets.hashes_for_page(path)), shared) << path;
    }
}

TEST(EmbeddedAssets, AnEmptyMapAnswersNothing) {
    const EmbeddedAssets empty(AssetTable{}, {}, PageHashTable{});
    EXPECT_FALSE(empty.get("/splash.html").has_value());
    EXPECT_FALSE(empty.get("").has_value());
    EXPECT_TRUE(empty.iterate().empty());
    // With no entries every query comes back empty rather than failing.
    EXPECT_TRUE(empty.hashes_for_page("/splash.html").empty());

    // Entries without displacement pairs count as no map at all.
    const AssetTable& real = kAssets.asset_table();
    const EmbeddedAssets no_pairs(AssetTable{real.hash_key, {}, real.entries}, {}, PageHashTable{});
    // Real entries with no displacements still find nothing, even for a path the full table holds.
    EXPECT_FALSE(no_pairs.get(real.entries[0].path).has_value());
}

TEST(EmbeddedAssets, ADamagedStreamGivesNothing) {
    const AssetEntry* splash = kAssets.asset_table().find("/splash.html");
    ASSERT_NE(splash, nullptr);
    // A private copy of the stored stream that each case alters.
    const Bytes intact(splash->bytes.begin(), splash->bytes.end());
    const Bytes expected = files_on_disk().at("/splash.html");

    struct Case {
        const char* name;
        Bytes stream;
        bool decodes;
    };
    Bytes bad_header = intact;
    bad_header[0] = (bad_header[0] & 0x80) | 0x11;  // window bits field 0b001 after 0b000: reserved
    Bytes trailing = intact;
    trailing.push_back(0);
    // Only the untouched stream decodes; a truncated one, an empty one, a reserved window size and
    // one extra byte after the stream's end all fail.
    const std::vector<Case> cases = {
        {"intact", intact, true},
        {"last byte cut", Bytes(intact.begin(), intact.end() - 1), false},
        {"cut in half", Bytes(intact.begin(), intact.begin() + intact.size() / 2), false},
        {"header only", Bytes(intact.begin(), intact.begin() + 1), false},
        {"no bytes", Bytes{}, false},
        {"reserved window bits", bad_header, false},
        {"a byte after the end", trailing, false},
    };
    // One entry and one pair (0, 0): every path lands on slot 0, so a miss can only
    // come from the stream.
    static constexpr Displacement kOnePair[] = {{0, 0}};
    for (const Case& c : cases) {
        const AssetEntry entry{"/splash.html", c.stream};
        const EmbeddedAssets single(AssetTable{0, kOnePair, std::span(&entry, 1)}, {}, PageHashTable{});
        const std::optional<Bytes> got = single.get("/splash.html");
        ASSERT_EQ(got.has_value(), c.decodes) << c.name;
        if (got) {
            // A stream that decodes must give the file's bytes on disk.
            EXPECT_EQ(*got, expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvel::context
