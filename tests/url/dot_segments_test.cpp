/*
 * Checks remove_dot_segments, which splits a path at the caller's separators and returns the
 * segments left once "." and ".." are resolved. It also checks the two predicates that recognise
 * those segments, written plainly or with %2e in either case.
 */
#include "url/dot_segments.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::url {
namespace {

// The kept segments, each behind a "/".
std::string joined(std::string_view path, std::string_view separators = "/") {
    // Each kept segment gets a leading "/", so an empty path, which keeps one empty segment, reads
    // "/". A trailing "." or ".." leaves an empty last segment, so "a/b/.." reads "/a/".
    std::string out;
    for (std::string_view segment : remove_dot_segments(path, separators)) out += "/" + std::string(segment);
    return out;
}

TEST(DotSegments, RemovedAsAddressesRemoveThem) {
    struct Case {
        std::string_view path;
        std::string_view kept;
    };
    // ".." at the root is dropped, so "../../a" keeps only "a"; an empty segment between two
    // slashes is kept.
    const Case cases[] = {
        {"", "/"},
        {"a/./b/../c", "/a/c"},
        {"a/b/..", "/a/"},
        {"a/b/.", "/a/b/"},
        {"../../a", "/a"},
        {"..", "/"},
        {"a//b", "/a//b"},
        // Percent-encoded dots count, in either case; other spellings do not.
        {"a/%2e/b/%2E%2e/c", "/a/c"},
        {"a/.%2E/b", "/b"},
        {"a/%2e./b", "/b"},
        {"a/.../b", "/a/.../b"},
        {"a/%2f/b", "/a/%2f/b"},
        {"a/%2e%2e%2e", "/a/%2e%2e%2e"},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(c.path), c.kept) << c.path;
}

TEST(DotSegments, SeparatorsAreTheCallersChoice) {
    // By default a backslash is not a separator, so "a\..\b" stays one segment; with "/\" given,
    // it splits and resolves to "/b".
    EXPECT_EQ(joined("a\\..\\b"), "/a\\..\\b");
    EXPECT_EQ(joined("a\\..\\b", "/\\"), "/b");
}

TEST(DotSegments, SegmentNames) {
    struct Case {
        std::string_view segment;
        bool single;
        bool twice;
    };
    // A segment counts only as exactly one or two dots, each written "." or "%2e" in either case.
    // An incomplete escape, another escape, three dots or other text counts as neither.
    const Case cases[] = {
        {".", true, false},      {"%2e", true, false},        {"%2E", true, false},    {"..", false, true},
        {".%2e", false, true},   {"%2E.", false, true},       {"%2e%2E", false, true}, {"", false, false},
        {"%2", false, false},    {"%3e", false, false},       {".a", false, false},    {"...", false, false},
        {"%2e%2", false, false}, {"%2e%2e%2e", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_single_dot_segment(c.segment), c.single) << c.segment;
        EXPECT_EQ(is_double_dot_segment(c.segment), c.twice) << c.segment;
    }
}

}  // namespace
}  // namespace quorvel::url
