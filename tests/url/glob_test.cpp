/*
 * Checks url::Glob, whose only special characters are '*', which matches any run including none,
 * and '?', which matches one UTF-8 character. It matches whole labels case-sensitively, keeps its
 * pattern text, and refuses patterns that are not valid UTF-8.
 */
#include "url/glob.h"

#include <gtest/gtest.h>

namespace quorvel::url {
namespace {

TEST(Glob, MatchesLabels) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // The whole label must match, so "*screen" fails on "splashscreens". "a*b*c" matches "abcbc"
    // with the second star taking "cb", so a star must be able to extend past an early candidate.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "main", false},
        {"*", "", true},
        {"*", "splashscreen", true},
        {"splash*", "splashscreen", true},
        {"splash*", "splash", true},
        {"*screen", "splashscreen", true},
        {"*screen", "splashscreens", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "aXbY", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"?", "\xC3\xA9", true},  // '?' is one character, not one byte
        {"??", "\xC3\xA9", false},
        {"\\*", "\\x", true},  // no escapes: a backslash is a plain character
        {"\\*", "*", false},
        {"[ab]", "[ab]", true},  // no character classes either
        {"[ab]", "a", false},
    };
    for (const Case& c : cases) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob.ok()) << c.pattern;
        // text() gives back the pattern exactly as compiled.
        EXPECT_EQ(glob->text(), c.pattern);
        EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " / " << c.label;
    }
}

TEST(Glob, RefusesTextThatIsNotUtf8) {
    // Each text breaks UTF-8 in its own way, and compile refuses every one with a message naming
    // the cause.
    for (const char* text : {"main\xFF", "\xC3", "\xE0\x80\x80", "\xED\xA0\x80"}) {
        auto glob = Glob::compile(text);
        ASSERT_FALSE(glob.ok());
        EXPECT_NE(glob.error().find("not UTF-8"), std::string::npos) << glob.error();
    }
}

}  // namespace
}  // namespace quorvel::url
