/*
 * Checks the text security_policy builds from the production origin for two sets of development
 * sources: a default-constructed set and the one development_sources() returns. The output is
 * split on "; " into directives. The test checks the directives' count and names, which ones
 * contain the production origin, and finally the exact text of each.
 */
#include "context/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::context {
namespace {

// Worked case: "a; b" split on "; " gives {"a", "b"}. Text with no separator, including empty
// text, gives one element, and a trailing separator gives a trailing empty element.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

// The policy of both builds: the shipped one's, and that of the development settings this
// test links, which adds the development servers beside the production origin.
TEST(Policy, SevenDirectivesInOrderWithTheProductionOriginInFive) {
    const char* names[] = {"default-src", "script-src", "connect-src", "img-src",
                           "style-src",   "font-src",   "worker-src"};
    struct Build {
        const char* what;
        // A reference, so the object it names must outlive builds; shipped is declared first for
        // that reason.
        const DevelopmentSources& development;
        std::vector<std::string> directives;
    };
    // A default-constructed DevelopmentSources yields the shipped policy, without the localhost
    // sources.
    const DevelopmentSources shipped{};
    const Build builds[] = {
        {"shipped",
         shipped,
         {
             "default-src 'self' https://app.quorvel.com",
             "script-src 'self' https://app.quorvel.com 'unsafe-inline' 'unsafe-eval'",
             "connect-src 'self' https://app.quorvel.com ipc: http://ipc.localhost https://quorvel.localhost",
             "img-src 'self' data: blob: https: http: asset: http://asset.localhost",
             "style-src 'self' 'unsafe-inline' https://app.quorvel.com https://fonts.googleapis.com",
             "font-src 'self' https://fonts.gstatic.com https://app.quorvel.com data:",
             "worker-src 'self' blob:",
         }},
        {"development",
         development_sources(),
         {
             "default-src 'self' https://app.quorvel.com http://localhost:3000 http://127.0.0.1:3000",
             "script-src 'self' https://app.quorvel.com http://localhost:3000 http://127.0.0.1:3000 "
             "'unsafe-inline' 'unsafe-eval'",
             "connect-src 'self' https://app.quorvel.com http://localhost:3000 http://127.0.0.1:3000 "
             "ws://localhost:3000 wss://localhost:3000 http://localhost:8000 http://127.0.0.1:8000 ipc: "
             "http://ipc.localhost https://quorvel.localhost",
             "img-src 'self' data: blob: https: http: asset: http://asset.localhost",
             "style-src 'self' 'unsafe-inline' https://app.quorvel.com http://localhost:3000 "
             "https://fonts.googleapis.com",
             "font-src 'self' https://fonts.gstatic.com https://app.quorvel.com data:",
             "worker-src 'self' blob:",
         }},
    };
    for (const Build& build : builds) {
        SCOPED_TRACE(build.what);
        const std::string policy = security_policy("https://app.quorvel.com", build.development);
        const auto directives = split(policy, "; ");
        ASSERT_EQ(directives.size(), 7u) << policy;
        for (std::size_t i = 0; i < 7; ++i) {
            // The directive name is the text up to its first space, so a directive with no sources
            // would compare as its whole text.
            EXPECT_EQ(directives[i].substr(0, directives[i].find(' ')), names[i]);
            // The leading space makes the match land on the origin as its own source, after the
            // name or another source.
            const bool has_production = directives[i].find(" https://app.quorvel.com") != std::string::npos;
            const bool expected = i != 3 && i != 6;  // neither img-src nor worker-src
            EXPECT_EQ(has_production, expected) << directives[i];
        }
        // The exact comparison also pins the order of the sources, which the checks above do not.
        EXPECT_EQ(directives, build.directives);
    }
}

}  // namespace
}  // namespace quorvel::context
