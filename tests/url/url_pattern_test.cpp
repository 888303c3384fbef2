/*
 * Checks URL patterns against parsed addresses in two ways: compiled directly from the constructor
 * string with UrlPattern::compile, and compiled as a grant with shell::compile_remote_pattern,
 * whose result keeps the pattern text and a matcher. Table-driven cases cover origins, default
 * ports, host case, paths, search and hash, named and regular-expression groups, and escaped IPv6
 * hosts. Further tables check how UrlPattern::parse splits a string into components and which
 * strings compile_remote_pattern refuses, with an error naming the reason and the quoted input. A
 * last test feeds addresses of about a mebibyte to check that matching neither crashes nor wrongly
 * passes.
 */
#include "url/url_pattern.h"

#include <gtest/gtest.h>

#include "shell/acl.h"

namespace quorvel::url {
namespace {

using shell::compile_remote_pattern;

// Records a non-fatal failure naming the text when it does not parse, so every address in the
// tables is expected to be a valid absolute address.
Url url(std::string_view text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return std::move(parsed).value();
}

struct Case {
    const char* pattern;
    const char* address;
    bool as_written;  // UrlPattern::compile of the constructor string
    bool as_grant;    // compile_remote_pattern: free query and fragment, "/" means any path
};

TEST(UrlPattern, MatchesAddresses) {
    const Case cases[] = {
        // Development origin: scheme, host and port are fixed, everything else is free.
        {"http://localhost:3000/*", "http://localhost:3000/app", true, true},
        {"http://localhost:3000/*", "http://localhost:3000/app?x=1#y", true, true},
        {"http://localhost:3000/*", "http://localhost:3000", true, true},
        {"http://localhost:3000/*", "http://LOCALHOST:3000/App", true, true},
        {"http://localhost:3000/*", "http://user:pw@localhost:3000/app", true, true},
        {"http://localhost:3000/*", "http://localhost:3001/app", false, false},
        {"http://localhost:3000/*", "http://localhost/app", false, false},
        {"http://localhost:3000/*", "https://localhost:3000/app", false, false},
        {"http://localhost:3000/*", "http://127.0.0.1:3000/app", false, false},
        {"http://localhost:3000/*", "http://localhost.evil.com:3000/app", false, false},
        // Without a port in the pattern only the scheme's default port matches.
        {"https://app.quorvel.com/*", "https://app.quorvel.com:443/app", true, true},
        {"https://app.quorvel.com/*", "https://app.quorvel.com:8443/app", false, false},
        {"https://app.quorvel.com:443/*", "https://app.quorvel.com/app", true, true},
        {"https://app.quorvel.com/*", "http://app.quorvel.com/app", false, false},
        {"https://app.quorvel.com/*", "wss://app.quorvel.com/app", false, false},
        {"https://app.quorvel.com/*", "https://evil.app.quorvel.com/app", false, false},
        {"https://app.quorvel.com/*", "https://app.quorvel.com.evil.com/app", false, false},
        {"https://App.Quorvel.COM/*", "https://app.quorvel.com/app", true, true},
        // Paths: absent means any; "/" means only the root as written, any as a grant.
        {"https://app.quorvel.com", "https://app.quorvel.com/app", true, true},
        {"https://app.quorvel.com/", "https://app.quorvel.com/app", false, true},
        {"https://app.quorvel.com/", "https://app.quorvel.com/", true, true},
        {"https://app.quorvel.com/app", "https://app.quorvel.com/app", true, true},
        {"https://app.quorvel.com/app", "https://app.quorvel.com/app/x", false, false},
        {"https://app.quorvel.com/app/*", "https://app.quorvel.com/app/../admin", false, false},
        {"https://app.quorvel.com/a b", "https://app.quorvel.com/a%20b", true, true},
        // An empty search or hash matches only an empty one as written, anything as a grant.
        {"https://app.quorvel.com/app?", "https://app.quorvel.com/app?x=1", false, true},
        {"https://app.quorvel.com/app#", "https://app.quorvel.com/app#top", false, true},
        {"https://app.quorvel.com/app?mode=pos", "https://app.quorvel.com/app?mode=pos#top", true, true},
        {"https://app.quorvel.com/app?mode=pos", "https://app.quorvel.com/app?mode=x", false, false},
        // Groups.
        {"https://h.test/app/:page", "https://h.test/app/sales", true, true},
        {"https://h.test/app/:page", "https://h.test/app/sales/1", false, false},
        {"https://h.test/app/:page", "https://h.test/app/", false, false},
        {"https://h.test/app/:page?", "https://h.test/app", true, true},
        {"https://h.test/files/:path+", "https://h.test/files/a/b/c", true, true},
        {"https://h.test/files/:path+", "https://h.test/files", false, false},
        {"https://h.test/files/:path*", "https://h.test/files", true, true},
        {"https://{www.}?quorvel.com/*", "https://quorvel.com/", true, true},
        {"https://{www.}?quorvel.com/*", "https://www.quorvel.com/app", true, true},
        {"https://{www.}?quorvel.com/*", "https://api.quorvel.com/app", false, false},
        {"https://*.quorvel.com/*", "https://a.b.quorvel.com/", true, true},
        {"https://*.quorvel.com/*", "https://quorvel.com/", false, false},
        {"https://:shop.quorvel.com/*", "https://a.b.quorvel.com/", false, false},
        {"http{s}?://localhost:3000/*", "https://localhost:3000/app", true, true},
        {"https://h.test/order/:id(\\d+)", "https://h.test/order/42", true, true},
        {"https://h.test/order/:id(\\d+)", "https://h.test/order/4x", false, false},
        {"https://h.test/order/\\:id", "https://h.test/order/:id", true, true},
        // Other hosts and schemes.
        // A colon outside a port starts a group name, so IPv6 colons are escaped.
        {"http://[\\:\\:1]:3000/*", "http://[::1]:3000/app", true, true},
        {"http://[\\:\\:1]:3000/*", "http://[::2]:3000/app", false, false},
        {"quorvel://localhost/*", "quorvel://localhost/splash.html", true, true},
    };
    // Both compilations run against the same parsed address, so the two expected columns are
    // compared on identical input.
    for (const Case& c : cases) {
        const Url address = url(c.address);
        auto written = UrlPattern::compile(c.pattern);
        // ASSERT ends the test here, because the calls below would otherwise run on a result that
        // holds an error.
        ASSERT_TRUE(written.ok()) << c.pattern << ": " << written.error();
        EXPECT_EQ(written->test(address), c.as_written) << c.pattern << " as written, " << c.address;
        auto grant = compile_remote_pattern(c.pattern);
        ASSERT_TRUE(grant.ok()) << c.pattern << ": " << grant.error();
        EXPECT_EQ(grant->text, c.pattern);
        EXPECT_EQ(grant->matcher->test(address), c.as_grant) << c.pattern << " as a grant, " << c.address;
    }
}

// Absent components, written {}, differ from present but empty ones, written "": when a host is
// given, a missing port becomes "", while path, search and hash stay absent unless something after
// the host introduces them.
TEST(UrlPattern, SplitsConstructorStrings) {
    struct Split {
        const char* text;
        UrlPatternInit expected;
    };
    const Split cases[] = {
        {"http://localhost:3000/*", {"http", {}, {}, "localhost", "3000", "/*", {}, {}}},
        {"https://app.quorvel.com/*", {"https", {}, {}, "app.quorvel.com", "", "/*", {}, {}}},
        {"https://app.quorvel.com", {"https", {}, {}, "app.quorvel.com", "", {}, {}, {}}},
        {"https://u:1@h:2/a?q#f", {"https", "u", "1", "h", "2", "/a", "q", "f"}},
        {"https://u:pw@h/", {"https", "u:pw", {}, "h", "", "/", {}, {}}},  // ":pw" is a group name
        {"https://h?q", {"https", {}, {}, "h", "", "/", "q", {}}},
        {"https://h#f", {"https", {}, {}, "h", "", "/", "", "f"}},
        {"http://[::1]:3000/", {"http", {}, {}, "[::1]", "3000", "/", {}, {}}},
        {"https://h/:id?x", {"https", {}, {}, "h", "", "/:id?x", {}, {}}},
        {"https://h/{a?b}", {"https", {}, {}, "h", "", "/{a?b}", {}, {}}},
    };
    for (const Split& c : cases) {
        auto init = UrlPattern::parse(c.text);
        ASSERT_TRUE(init.ok()) << c.text << ": " << init.error();
        EXPECT_EQ(init->protocol, c.expected.protocol) << c.text;
        EXPECT_EQ(init->username, c.expected.username) << c.text;
        EXPECT_EQ(init->password, c.expected.password) << c.text;
        EXPECT_EQ(init->hostname, c.expected.hostname) << c.text;
        EXPECT_EQ(init->port, c.expected.port) << c.text;
        EXPECT_EQ(init->pathname, c.expected.pathname) << c.text;
        EXPECT_EQ(init->search, c.expected.search) << c.text;
        EXPECT_EQ(init->hash, c.expected.hash) << c.text;
    }
}

// Every bad string must fail with an error that contains both the listed reason and the whole
// input in double quotes.
TEST(UrlPattern, RefusesTextThatDoesNotParse) {
    struct Bad {
        const char* text;
        const char* reason;  // part of the error text
    };
    const Bad cases[] = {
        {"/app/*", "base address"},
        {"data:text/plain", "base address"},  // ":text" is a group name, not a scheme's end
        {"http://localhost:3000/(", "not closed"},
        {"https://h/(a", "not closed"},
        {"https://h/()", "empty"},
        {"https://h/(?x)", "not closed"},  // the "?" that cannot open the group starts the search
        {"https://h/([a)", "invalid regular expression"},
        {"https://h/{app", "expected '}'"},
        {"https://h/app}", "expected the end"},
        {"https://h/:id/:id", "used twice"},
        {"https://h/x\\", "may not end with '\\'"},
        {"https://h:99999/*", "port"},
        {"https://h:80x/*", "port"},
        {"https://a b/*", "host name"},
        {"ht tp://h/*", "scheme"},
        {"http://[::1]:3000/*", "group name"},
    };
    for (const Bad& c : cases) {
        auto pattern = compile_remote_pattern(c.text);
        ASSERT_FALSE(pattern.ok()) << c.text;
        EXPECT_NE(pattern.error().find(c.reason), std::string::npos) << c.text << ": " << pattern.error();
        EXPECT_NE(pattern.error().find(std::string("\"") + c.text + "\""), std::string::npos) << pattern.error();
    }
}

// The regular-expression matcher of the standard library recurses per character; long
// addresses must neither crash the check nor pass a pattern they do not match.
TEST(UrlPattern, LongAddresses) {
    // 1 << 20 is 1,048,576 characters, used below as both path and query, so one address carries
    // over two million characters.
    const std::string long_path(1 << 20, 'a');
    auto origin = compile_remote_pattern("https://app.quorvel.com/*");
    ASSERT_TRUE(origin.ok());
    EXPECT_TRUE(origin->matcher->test(url("https://app.quorvel.com/" + long_path + "?" + long_path)));
    // Only ".co" against ".com" differs, so a huge path must not let a mismatching host pass.
    EXPECT_FALSE(origin->matcher->test(url("https://app.quorvel.co/" + long_path)));

    auto segments = compile_remote_pattern("https://h.test/:a/:b");
    ASSERT_TRUE(segments.ok());
    // ":a" takes "x" and ":b" the long segment; the trailing "/" in the second address adds a
    // segment neither group may take, so it fails.
    EXPECT_TRUE(segments->matcher->test(url("https://h.test/x/" + long_path)));
    EXPECT_FALSE(segments->matcher->test(url("https://h.test/x/" + long_path + "/")));

    // Past the bound of the regular-expression road, a test fails closed.
    auto digits = compile_remote_pattern("https://h.test/:id(\\d+)");
    ASSERT_TRUE(digits.ok());
    EXPECT_TRUE(digits->matcher->test(url("https://h.test/" + std::string(2000, '7'))));
    // Both ids are all digits, so only length separates them: 2000 digits stay within the bound
    // and match, 100000 lie past it and are refused.
    EXPECT_FALSE(digits->matcher->test(url("https://h.test/" + std::string(100000, '7'))));
}

}  // namespace
}  // namespace quorvel::url
