// The authority's own rules on a small table; the real grant table is tested with the
// context that builds it.
#include "shell/acl.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

url::Glob glob(std::string_view text) { return url::Glob::compile(text).value(); }

CommandGrant local(std::string_view window, std::vector<url::Glob> webviews = {}) {
    return {LocalOrigin{}, {glob(window)}, std::move(webviews), std::nullopt};
}

CommandGrant remote(std::string_view pattern, std::string_view window) {
    return {compile_remote_pattern(pattern).value(), {glob(window)}, {}, std::nullopt};
}

Authority authority(bool checks_app_commands) {
    ResolvedGrants grants;
    grants.checks_app_commands = checks_app_commands;
    grants.allowed["print_document"] = {local("main"), remote("https://app.quorvel.com/*", "main")};
    grants.allowed["plugin:event|listen"] = {local("main", {glob("inner")})};
    grants.allowed["list_printers"] = {local("main"), remote("https://app.quorvel.com/*", "main")};
    grants.denied["list_printers"] = {remote("https://app.quorvel.com/*", "main")};
    return Authority({}, std::move(grants));
}

TEST(Authority, Decides) {
    const PageOrigin page_local = LocalPage{};
    const PageOrigin page_remote = RemotePage{url::Url::parse("https://app.quorvel.com/app").value()};
    const PageOrigin page_opaque = OpaquePage{};
    struct Case {
        bool checks_app_commands;
        const char* command;
        const char* window;
        const char* webview;
        const PageOrigin& origin;
        std::optional<std::size_t> grants;  // nothing: refused
    };
    const Case cases[] = {
        {true, "print_document", "main", "main", page_local, 1},
        {true, "print_document", "main", "main", page_remote, 1},
        {true, "print_document", "other", "other", page_local, std::nullopt},
        // An opaque origin speaks for no one: neither a local nor a remote grant.
        {true, "print_document", "main", "main", page_opaque, std::nullopt},
        {false, "close_app", "other", "other", page_opaque, std::nullopt},
        {true, "close_app", "main", "main", page_local, std::nullopt},
        // A webview pattern admits the call whatever the window; failing it, the window pattern decides.
        {true, "plugin:event|listen", "other", "inner", page_local, 1},
        {true, "plugin:event|listen", "main", "other", page_local, 1},
        {true, "plugin:event|listen", "other", "other", page_local, std::nullopt},
        // A denial outweighs the grant of the same call, and only where it matches.
        {true, "list_printers", "main", "main", page_remote, std::nullopt},
        {true, "list_printers", "main", "main", page_local, 1},
        // Unchecked, a local page's own commands pass without a grant; the rest is checked.
        {false, "close_app", "other", "other", page_local, 0},
        {false, "list_printers", "main", "main", page_local, 0},
        {false, "close_app", "main", "main", page_remote, std::nullopt},
        {false, "plugin:window|close", "main", "main", page_local, std::nullopt},
        {false, "print_document", "main", "main", page_remote, 1},
    };
    const Authority checked = authority(true), unchecked = authority(false);
    for (const Case& c : cases) {
        const Authority& a = c.checks_app_commands ? checked : unchecked;
        auto granted = a.resolve_access(c.command, c.window, c.webview, c.origin);
        const auto where = std::string(c.command) + " from " + c.window + "/" + c.webview +
                           (std::holds_alternative<LocalPage>(c.origin)    ? " local"
                            : std::holds_alternative<OpaquePage>(c.origin) ? " opaque"
                                                                           : " remote") +
                           (c.checks_app_commands ? "" : " unchecked");
        ASSERT_EQ(granted.has_value(), c.grants.has_value()) << where;
        if (granted) {
            EXPECT_EQ(granted->size(), *c.grants) << where;
        }
    }
}

// Grants handed out share the compiled matcher of the table.
TEST(Authority, CopiesShareMatchers) {
    const Authority a = authority(true);
    const PageOrigin page = RemotePage{url::Url::parse("https://app.quorvel.com/").value()};
    auto granted = a.resolve_access("print_document", "main", "main", page);
    ASSERT_TRUE(granted && granted->size() == 1);
    const auto& kept = std::get<RemotePattern>(granted->front().origin);
    const auto& stored = std::get<RemotePattern>(a.grants().allowed.at("print_document")[1].origin);
    EXPECT_EQ(kept.matcher.get(), stored.matcher.get());
    EXPECT_EQ(kept.text, "https://app.quorvel.com/*");
}

}  // namespace
}  // namespace quorvel::shell
