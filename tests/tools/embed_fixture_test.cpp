// The generator run over a small folder (fixtures/frontend) that holds what the real
// one may: several script files, a page with two inline scripts and one that loads by
// src, a page saved with CR LF line ends, a page without scripts, byte-identical files
// in two folders, an empty file and a path with a space and a non-ASCII letter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "context/assets.h"
#include "support/folder_files.h"

namespace quorvel::context {

EmbeddedAssets fixture_assets();  // generated from fixtures/frontend

namespace {

using Bytes = std::vector<std::uint8_t>;

std::map<std::string, Bytes> fixture_files() { return testing::folder_files(QUORVEL_FIXTURE_DIR); }

std::vector<std::string> sources_of(const std::vector<PolicyHash>& hashes) {
    std::vector<std::string> sources;
    for (const PolicyHash& hash : hashes) {
        EXPECT_EQ(hash.directive, "script-src");
        sources.emplace_back(hash.source);
    }
    return sources;
}

const EmbeddedAssets kAssets = fixture_assets();

// Digests below were taken with an independent SHA-256 over the exact bytes.
const std::string kAppJs = "'sha256-RGdlDAGMQy8TfS/gWfw+5FCH6vxDDIIooFiPxr+nYxs='";
const std::string kUtilJs = "'sha256-u36XGymidtNOSvu56TjPZHIBfhXlGssRmjHd1Vf6sqA='";

TEST(GeneratedAssets, EveryFileComesBackAsItIsAndIsListedOnce) {
    const auto files = fixture_files();
    ASSERT_EQ(files.size(), 10u);
    for (const auto& [path, bytes] : files) {
        const std::optional<Bytes> got = kAssets.get(path);
        ASSERT_TRUE(got.has_value()) << path;
        EXPECT_EQ(*got, bytes) << path;
    }
    EXPECT_EQ(kAssets.get("/empty.txt"), Bytes{}) << "an empty file is found, and empty";
    EXPECT_TRUE(kAssets.get("/caf\xc3\xa9 menu.txt").has_value());

    std::set<std::string_view> listed;
    for (const shell::StoredAsset& asset : kAssets.iterate()) {
        EXPECT_TRUE(files.count(std::string(asset.path))) << asset.path;
        EXPECT_TRUE(listed.insert(asset.path).second) << asset.path << " twice";
    }
    EXPECT_EQ(listed.size(), files.size());
}

TEST(GeneratedAssets, IdenticalFilesShareAStreamAndOnlyThey) {
    std::map<std::string_view, std::span<const std::uint8_t>> stored;
    for (const shell::StoredAsset& asset : kAssets.iterate()) stored[asset.path] = asset.bytes;
    EXPECT_EQ(stored["/copy-a.txt"].data(), stored["/nested/copy-b.txt"].data());
    EXPECT_NE(stored["/copy-a.txt"].data(), stored["/copy-c.txt"].data()) << "same length, one byte apart";
}

TEST(GeneratedAssets, EveryStreamDeclaresWindowBits22) {
    for (const shell::StoredAsset& asset : kAssets.iterate()) {
        ASSERT_FALSE(asset.bytes.empty()) << asset.path;
        // WBITS 22 is the bit 1 and then 5 in three bits, least significant first.
        EXPECT_EQ(asset.bytes[0] & 0x0f, 0x0b) << asset.path;
    }
}

TEST(GeneratedAssets, EveryScriptFileIsSharedByEveryPageInPathOrder) {
    const std::vector<std::string> shared = {kAppJs, kUtilJs};
    EXPECT_EQ(sources_of({kAssets.shared_hashes().begin(), kAssets.shared_hashes().end()}), shared);
    for (const std::string_view path : {"/other.html", "/app.js", "/missing.html"}) {
        EXPECT_EQ(sources_of(kAssets.hashes_for_page(path)), shared) << path;
    }
}

TEST(GeneratedAssets, APageAddsItsInlineScriptsInDocumentOrder) {
    EXPECT_EQ(sources_of(kAssets.hashes_for_page("/page.html")),
              (std::vector<std::string>{kAppJs, kUtilJs,
                                        // the module script, its new lines and indentation included
                                        "'sha256-XTtfcFnaBCbtpdAjn+Zv2+fZs/tGvBdflR/3A+JtN00='",
                                        // "window.ready = true;"
                                        "'sha256-asm8aAmFS8uQhg2Eqy2o33b0pmZM8bVE6479NcKZ0mk='"}));
}

TEST(GeneratedAssets, ACrLfPageIsDigestedAsTheBrowserParsesIt) {
    // Over "\n  document.title = \"crlf\";\n"; the raw CR LF text would give
    // 'sha256-K5CNNS2ycoqGEWx8enq3Iy16VrGuQr6tui1he7mFJtg='.
    EXPECT_EQ(sources_of(kAssets.hashes_for_page("/crlf.html")),
              (std::vector<std::string>{kAppJs, kUtilJs, "'sha256-MzN7wvK/22LYOrLbPXfF5VgIF0xb1/nLJLK+cF9o0OU='"}));
}

TEST(GeneratedAssets, EveryHtmlFileHasAPageEntry) {
    std::set<std::string_view> pages;
    for (const PageHashes& page : kAssets.page_hash_table().entries) pages.insert(page.path);
    EXPECT_EQ(pages, (std::set<std::string_view>{"/crlf.html", "/other.html", "/page.html"}));
    ASSERT_NE(kAssets.page_hash_table().find("/other.html"), nullptr);
    EXPECT_TRUE(kAssets.page_hash_table().find("/other.html")->hashes.empty());
}

}  // namespace
}  // namespace quorvel::context
