// Whose call it is, from what the web process announced and what the shell saw committed:
// a frame or document it never announced, or one that is no longer shown, speaks for no one.
#include <gtest/gtest.h>

#include "shell/documents.h"

namespace quorvel::shell {
namespace {

std::string described(const Result<PageOrigin>& origin) {
    if (!origin) return "refused: " + origin.error();
    if (std::holds_alternative<LocalPage>(*origin)) return "local";
    if (std::holds_alternative<OpaquePage>(*origin)) return "opaque";
    return "remote " + std::get<RemotePage>(*origin).url.str();
}

TEST(ShownDocuments, ACallSpeaksOnlyForTheDocumentItsFrameShows) {
    constexpr std::uint64_t kMain = 1, kChild = 7;
    ShownDocuments shown;
    shown.committed("https://app.quorvel.com/app");
    shown.announce(kMain, {10, "https://app.quorvel.com/app", true, false});
    shown.announce(kChild, {11, "https://ads.example/frame", false, false});
    shown.announce(kChild, {12, "https://app.quorvel.com/app/widget", false, false});
    shown.announce(20, {13, "quorvel://localhost/splash.html", false, false});
    shown.announce(21, {14, "https://app.quorvel.com/app/sandboxed", false, true});
    shown.announce(22, {15, "about:blank", false, false});
    shown.announce(23, {16, "", false, false});
    shown.announce(24, {17, "https://app.quorvel.com/app/gone", false, false});
    shown.forget(24);

    struct Case {
        const char* what;
        std::uint64_t frame, document;
        std::string expected;
    };
    const Case cases[] = {
        {"the main frame's document", kMain, 10, "remote https://app.quorvel.com/"},
        {"a child frame's current document", kChild, 12, "remote https://app.quorvel.com/"},
        {"the document the child showed before", kChild, 11, "refused: the calling document is no longer shown"},
        {"a document never announced", kChild, 99, "refused: the calling document is no longer shown"},
        {"a frame never announced", 99, 10, "refused: the calling document is no longer shown"},
        {"a frame that went away", 24, 17, "refused: the calling document is no longer shown"},
        {"the shell's own page", 20, 13, "local"},
        {"an opaque origin at the production address", 21, 14, "opaque"},
        {"about:blank, an address without an origin of its own", 22, 15, "opaque"},
        {"an address that does not parse", 23, 16, "opaque"},
    };
    for (const Case& c : cases) EXPECT_EQ(described(shown.caller(c.frame, c.document)), c.expected) << c.what;
}

TEST(ShownDocuments, TheMainFramesDocumentMustBeTheOneSeenCommitted) {
    ShownDocuments shown;
    shown.announce(1, {5, "https://app.quorvel.com/app", true, false});
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown") << "nothing committed";
    // Until a view commits anything, its main frame shows its first, empty document.
    shown.announce(2, {6, "about:blank", true, false});
    EXPECT_EQ(described(shown.caller(2, 6)), "opaque");
    shown.committed("https://evil.example/app");
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown");
    EXPECT_EQ(described(shown.caller(2, 6)), "refused: the calling document is no longer shown");
    // The same origin at another path (a page that moved itself with the history API).
    shown.committed("https://app.quorvel.com/app/sales?day=1");
    EXPECT_EQ(described(shown.caller(1, 5)), "remote https://app.quorvel.com/");
    shown.committed("http://app.quorvel.com/app");
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown") << "scheme";
    shown.committed("https://app.quorvel.com:8443/app");
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown") << "port";
    // A long address, committed and announced, is compared by its origin all the same.
    const std::string long_address = "https://app.quorvel.com/app#" + std::string(1 << 20, 'x');
    shown.committed(long_address);
    shown.announce(1, {7, long_address, true, false});
    EXPECT_EQ(described(shown.caller(1, 7)), "remote https://app.quorvel.com/");
}

// A page chooses how long its address is; of it the shell reads the scheme and authority
// at its start, once, and keeps the origin alone.
TEST(ShownDocuments, OnlyTheOriginAtTheStartOfAnAddressIsReadAndKept) {
    const std::string long_text(1 << 20, 'x');  // far beyond what is read
    const std::string past_the_start(600, 'a');
    struct Case {
        const char* what;
        std::string address;
        std::string expected;
    };
    const Case cases[] = {
        {"path, query and fragment", "https://app.quorvel.com/app?x=1#y", "remote https://app.quorvel.com/"},
        {"a port", "http://127.0.0.1:28400/app", "remote http://127.0.0.1:28400/"},
        {"the scheme's own port", "https://app.quorvel.com:443/app", "remote https://app.quorvel.com/"},
        {"capitals", "HTTPS://App.Quorvel.COM/app", "remote https://app.quorvel.com/"},
        {"credentials", "http://user:secret@app.example/app", "remote http://app.example/"},
        {"an IPv6 address", "http://[::1]:3000/app", "remote http://[::1]:3000/"},
        {"nothing after the host", "https://app.quorvel.com", "remote https://app.quorvel.com/"},
        {"a query right after the host", "https://app.quorvel.com?" + long_text, "remote https://app.quorvel.com/"},
        {"a long fragment", "https://app.quorvel.com/app#" + long_text, "remote https://app.quorvel.com/"},
        {"a long path", "https://app.quorvel.com/" + long_text, "remote https://app.quorvel.com/"},
        {"the shell's own page", "quorvel://localhost/splash.html", "local"},
        {"another host of the own scheme", "quorvel://localhost.example/x", "remote quorvel://localhost.example/"},
        {"a file", "file:///home/user/page.html", "remote file:///"},
        {"a host that does not end at the start", "https://" + past_the_start + ".example/app", "opaque"},
        {"credentials that do not end at the start", "https://" + past_the_start + "@app.quorvel.com/app", "opaque"},
        {"a host that is none", "http://exa mple.com/app", "opaque"},
        {"a data: address", "data:text/html," + long_text, "opaque"},
        {"a blob: address", "blob:https://app.quorvel.com/5d1e0a2c", "opaque"},
        {"no scheme", "app.quorvel.com/app", "opaque"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownDocuments shown;
        shown.announce(3, {1, c.address, false, false});
        EXPECT_EQ(described(shown.caller(3, 1)), c.expected);
        // The origin the start gives is the one the whole address has.
        auto whole = url::Url::parse(c.address);
        if (auto origin = origin_url(c.address); origin && origin->is_special() && origin->scheme() != "file") {
            ASSERT_TRUE(whole.ok()) << whole.error();
            EXPECT_EQ(origin->origin(), whole->origin());
        }
    }
}

}  // namespace
}  // namespace quorvel::shell
