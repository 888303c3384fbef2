/*
 * Exercises Url::parse and the accessors of its result. One table pairs inputs with their exact
 * serialisation and also checks that parsing the serialised form gives it back unchanged. Another
 * reads each component of a parsed address, including the origin, which is "null" for a custom
 * scheme. The last table maps inputs that are not absolute addresses to the exact error text each
 * must produce.
 */
#include "url/url.h"

#include <gtest/gtest.h>

namespace quorvel::url {
namespace {

// Raw input and the exact string str() must give for it.
struct Parsed {
    const char* input;
    const char* href;
};

TEST(Url, SerialisesWhatItParses) {
    // The rows show normalisation: special schemes fold scheme and host to lower case while
    // "Localhost" keeps its case under the custom scheme, port 443 is dropped for https, "." and
    // ".." segments and their percent-encoded forms are resolved, spaces become %20, backslashes
    // act as slashes, surrounding white space and tabs or newlines vanish, IPv6 compresses the
    // longest zero run, and "0x7f.1" reads as 127.0.0.1.
    const Parsed cases[] = {
        {"https://app.quorvel.com/app", "https://app.quorvel.com/app"},
        {"HTTPS://App.Quorvel.COM/app", "https://app.quorvel.com/app"},
        {"https://app.quorvel.com", "https://app.quorvel.com/"},
        {"https://app.quorvel.com:443/app", "https://app.quorvel.com/app"},
        {"http://localhost:3000/app", "http://localhost:3000/app"},
        {"http://127.0.0.1:3000/app/x?y=1#z", "http://127.0.0.1:3000/app/x?y=1#z"},
        {"http://localhost:3000/a/./b/../c", "http://localhost:3000/a/c"},
        {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
        {"http://h/%2e%2E/x", "http://h/x"},
        {"http:\\\\h\\p", "http://h/p"},
        {"  http://h/\t\n  ", "http://h/"},
        {"http://u:p@h:8080/", "http://u:p@h:8080/"},
        {"http://[::1]:3000/app", "http://[::1]:3000/app"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://h/?", "http://h/?"},
        {"http://h/#", "http://h/#"},
        {"about:blank", "about:blank"},
        {"data:text/html,<p>", "data:text/html,<p>"},
        {"quorvel://localhost/splash.html", "quorvel://localhost/splash.html"},
        {"quorvel://Localhost/a/../b", "quorvel://Localhost/b"},
        {"blob:quorvel://localhost/1234", "blob:quorvel://localhost/1234"},
        {"file:///tmp/x", "file:///tmp/x"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
        EXPECT_EQ(url->str(), c.href) << c.input;
        // Parsing the output again must change nothing, so str() is a fixed point of parsing for
        // every row.
        auto again = Url::parse(url->str());
        ASSERT_TRUE(again.ok()) << url->str();
        EXPECT_EQ(again->str(), url->str());
    }
}

TEST(Url, Components) {
    auto url = Url::parse("http://127.0.0.1:3000/app/x?y=1#z");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->host(), "127.0.0.1");
    EXPECT_EQ(url->port(), 3000);
    EXPECT_EQ(url->path(), "/app/x");
    EXPECT_EQ(url->query(), "y=1");
    EXPECT_EQ(url->fragment(), "z");
    EXPECT_EQ(url->origin(), "http://127.0.0.1:3000");

    auto bare = Url::parse("https://app.quorvel.com/app");
    ASSERT_TRUE(bare.ok());
    // Absent parts are std::nullopt rather than defaults: no port when none was written, and no
    // query when the address has no "?".
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->origin(), "https://app.quorvel.com");
    // A custom scheme has an opaque origin, serialised as "null".
    EXPECT_EQ(Url::parse("quorvel://localhost/x")->origin(), "null");
}

TEST(Url, RefusesWhatIsNotAnAbsoluteAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"splash.html", "relative URL without a base"},
        {"/app", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"1http://h/", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://:3000/app", "empty host"},
        {"http://h:70000/", "invalid port number"},
        {"http://h:3x/", "invalid port number"},
        {"http://exa mple.com/", "invalid domain character"},
        {"http://a<b/", "invalid domain character"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://256.1.1.1/", "invalid IPv4 address"},
        {"http://caf\xc3\xa9.fr/", "invalid international domain name"},
        // A file URL has no credentials or port, so they are part of its host.
        {"file://user@localhost/x", "invalid domain character"},
        {"file://localhost:3/x", "invalid domain character"},
        {"file://[::1]:3/x", "invalid IPv6 address"},
    };
    for (const auto& [input, error] : cases) {
        auto url = Url::parse(input);
        ASSERT_FALSE(url.ok()) << input << " parsed as " << url->str();
        EXPECT_EQ(url.error(), error) << input;
    }
}

}  // namespace
}  // namespace quorvel::url
