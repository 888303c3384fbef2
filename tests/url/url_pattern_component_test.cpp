// The automaton that matches components must accept exactly what the regular expression
// of the URL Pattern standard accepts for the same parts.
#include "url/url_pattern_component.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorvel::url::pattern {
namespace {

// Passed as the third argument to both parse_parts and Component::compile; it returns each piece
// of text unchanged, so any disagreement below comes from matching and not from rewritten text.
Result<std::string> verbatim(std::string_view text) { return std::string(text); }

TEST(UrlPatternComponent, AgreesWithTheStandardsRegularExpression) {
    // One component kind: its options, the patterns to compile and the texts every pattern is
    // tried on; each pattern meets each text, so the path set alone makes 21 × 18 = 378 checks.
    struct Options {
        const char* name;
        ComponentOptions options;
        std::vector<const char*> patterns;
        std::vector<const char*> texts;
    };
    const Options sets[] = {
        {"path",
         {"/", "/"},
         {"*",      "/*",       "/app", "/app/*", "/:a", "/:a?", "/:a*",    "/:a+", "/app/:a/:b", "{/app}?", "/app{/}?",
          "/:a-:b", "/a{-:b}+", "/x*",  "*/x",    "/*?", "/*+",  "{/a/}*b", "",     "{}",         "/:a*/x"},
         {"", "/", "//", "/app", "/app/", "/app/x", "/app/x/y", "/x", "/x/x", "/a-b", "/a-b-c", "/a", "/ab", "/a/b",
          "/a/a/b", "b", "/a/b/x", "/a\nb"}},
        {"host",
         {".", ""},
         {"*", "app.quorvel.com", "*.quorvel.com", ":sub.quorvel.com", "{www.}?quorvel.com", "{:sub.}*quorvel.com",
          "{:sub.}+quorvel.com"},
         {"", "quorvel.com", "app.quorvel.com", "a.b.quorvel.com", "www.quorvel.com", ".quorvel.com",
          "appxquorvel.com"}},
        {"other",
         {"", ""},
         {"*", "http", "http{s}?", ":scheme", ":a:b", "3000", "(foo)?bar"},
         {"", "http", "https", "httpss", "3000", "bar", "foobar", "a\nb"}},
    };
    for (const auto& set : sets) {
        for (const char* text : set.patterns) {
            auto parts = parse_parts(text, set.options, verbatim);
            ASSERT_TRUE(parts.ok()) << text << ": " << parts.error();
            // The reference is the standard library's ECMAScript engine running the expression
            // built from the same parsed parts; std::regex_match needs the whole input to match,
            // not a prefix.
            const std::regex expected(regexp_source(parts.value(), set.options), std::regex::ECMAScript);
            auto component = Component::compile(text, set.options, verbatim);
            ASSERT_TRUE(component.ok()) << text;
            // The texts include empty input and a line break ("/a\nb", "a\nb"), so these edge
            // cases are compared too; a failure names the kind, the pattern and the input.
            for (const char* input : set.texts)
                EXPECT_EQ(component->matches(input), std::regex_match(input, expected))
                    << set.name << " pattern \"" << text << "\" on \"" << input << "\"";
        }
    }
}

}  // namespace
}  // namespace quorvel::url::pattern
