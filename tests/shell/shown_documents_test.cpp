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
        {"the main frame's document", kMain, 10, "remote https://app.quorvel.com/app"},
        {"a child frame's current document", kChild, 12, "remote https://app.quorvel.com/app/widget"},
        {"the document the child showed before", kChild, 11, "refused: the calling document is no longer shown"},
        {"a document never announced", kChild, 99, "refused: the calling document is no longer shown"},
        {"a frame never announced", 99, 10, "refused: the calling document is no longer shown"},
        {"a frame that went away", 24, 17, "refused: the calling document is no longer shown"},
        {"the shell's own page", 20, 13, "local"},
        {"an opaque origin at the production address", 21, 14, "opaque"},
        {"about:blank", 22, 15, "remote about:blank"},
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
    EXPECT_EQ(described(shown.caller(2, 6)), "remote about:blank");
    shown.committed("https://evil.example/app");
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown");
    // The same origin at another path (a page that moved itself with the history API).
    shown.committed("https://app.quorvel.com/app/sales?day=1");
    EXPECT_EQ(described(shown.caller(1, 5)), "remote https://app.quorvel.com/app");
    shown.committed("http://app.quorvel.com/app");
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown") << "scheme";
    shown.committed("https://app.quorvel.com:8443/app");
    EXPECT_EQ(described(shown.caller(1, 5)), "refused: the calling document is no longer shown") << "port";
}

}  // namespace
}  // namespace quorvel::shell
