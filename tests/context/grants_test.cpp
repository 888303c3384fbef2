#include "context/grants.h"

#include <gtest/gtest.h>

#include <set>

#include "context/build_settings.h"
#include "context/manifests.h"
#include "context/permission_expansion.h"

namespace quorvel::context {
namespace {

constexpr std::string_view kProduction = "https://app.quorvel.com";

// The two flavours of the program: the shipped build, and one made for development (this
// test links the development settings, whose sources it passes).
enum class Build { shipped, development };
constexpr Build kBuilds[] = {Build::shipped, Build::development};

std::string name(Build build) { return build == Build::shipped ? "shipped" : "development"; }

const shell::ResolvedGrants& grants(Build build = Build::shipped) {
    static const auto make = [](std::span<const std::string_view> development) {
        auto built = build_resolved_grants(kProduction, development);
        EXPECT_TRUE(built.ok()) << built.error();
        return std::move(built).value();
    };
    static const shell::ResolvedGrants shipped = make({});
    static const shell::ResolvedGrants development = make(development_sources().grant_patterns);
    return build == Build::shipped ? shipped : development;
}

// A grant as text: "local" or the pattern, then the window pattern.
using GrantText = std::pair<std::string, std::string>;

std::vector<GrantText> texts(const std::vector<shell::CommandGrant>& list) {
    std::vector<GrantText> out;
    for (const auto& grant : list) {
        EXPECT_EQ(grant.window_patterns.size(), 1u);
        EXPECT_TRUE(grant.webview_patterns.empty());
        EXPECT_FALSE(grant.scope_key);
        const auto* remote = std::get_if<shell::RemotePattern>(&grant.origin);
        out.emplace_back(remote ? remote->text : "local", grant.window_patterns.at(0).text());
    }
    return out;
}

// The built-in commands' grants: the main window's pages and the splash page; in a build
// made for development, the development servers' pages in the main window too.
const std::vector<GrantText> kShippedBuiltInGrants = {
    {"local", "main"},         {"local", "main"}, {"local", "main"}, {"https://app.quorvel.com/*", "main"},
    {"local", "splashscreen"},
};
const std::vector<GrantText> kDevelopmentBuiltInGrants = {
    {"local", "main"},
    {"local", "main"},
    {"http://localhost:3000/*", "main"},
    {"http://127.0.0.1:3000/*", "main"},
    {"local", "main"},
    {"https://app.quorvel.com/*", "main"},
    {"local", "splashscreen"},
};
const std::vector<GrantText>& built_in_grants(Build build) {
    return build == Build::shipped ? kShippedBuiltInGrants : kDevelopmentBuiltInGrants;
}
// The printing commands': the main window's pages, all of them but the splash page's.
std::vector<GrantText> printing_grants(Build build) {
    const auto& built_in = built_in_grants(build);
    return std::vector<GrantText>(built_in.begin(), built_in.end() - 1);
}
// The splash commands': the splash page.
const std::vector<GrantText> kSplashGrants = {{"local", "splashscreen"}};
// The error page's: the shell's own pages of either window.
const std::vector<GrantText> kRecoveryGrants = {{"local", "main"}, {"local", "splashscreen"}};

bool is_recovery(const std::string& key) { return key.starts_with("plugin:recovery|"); }

TEST(Grants, Record) {
    for (Build build : kBuilds) {
        SCOPED_TRACE(name(build));
        EXPECT_TRUE(grants(build).checks_app_commands);
        EXPECT_TRUE(grants(build).denied.empty());
        EXPECT_TRUE(grants(build).command_scopes.empty());
        EXPECT_TRUE(grants(build).global_scopes.empty());
    }
}

TEST(Grants, EachKeyHasTheGrantsOfItsKindInOrder) {
    for (Build build : kBuilds) {
        SCOPED_TRACE(name(build));
        const auto& allowed = grants(build).allowed;
        ASSERT_EQ(allowed.size(), 99u);
        std::vector<std::string> keys;
        std::size_t count = 0;
        for (const auto& [key, list] : allowed) {
            keys.push_back(key);
            count += list.size();
        }
        // 3 splash keys of one grant, 2 printing keys, 2 recovery keys of two grants and 92
        // built-in ones.
        EXPECT_EQ(count, build == Build::shipped ? 3 + 2 * 4 + 2 * 2 + 92 * 5 : 3 + 2 * 6 + 2 * 2 + 92 * 7);

        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
                  (std::vector<std::string>{"close_app", "get_splash_info", "list_printers"}));
        EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
                  (std::vector<std::string>{"print_document", "retry_app_load"}));
        // The 94 keys between them, group after group.
        std::vector<std::string> groups;
        for (auto key = keys.begin() + 3; key != keys.end() - 2; ++key) {
            ASSERT_TRUE(key->starts_with("plugin:")) << *key;
            const auto bar = key->find('|');
            ASSERT_NE(bar, std::string::npos) << *key;
            std::string group = key->substr(7, bar - 7);
            if (groups.empty() || groups.back() != group) groups.push_back(group);
        }
        EXPECT_EQ(groups, (std::vector<std::string>{"app", "event", "image", "menu", "path", "recovery", "resources",
                                                    "tray", "webview", "window"}));

        for (const auto& [key, list] : allowed) {
            const auto expected = key == "close_app" || key == "get_splash_info" || key == "retry_app_load"
                                      ? kSplashGrants
                                  : key == "list_printers" || key == "print_document" ? printing_grants(build)
                                  : is_recovery(key)                                  ? kRecoveryGrants
                                                                                      : built_in_grants(build);
            EXPECT_EQ(texts(list), expected) << key;
        }
    }
}

// The window shell's commands granted are exactly those "core:default" stands for.
TEST(Grants, BuiltInCommandsAreCoreDefault) {
    std::set<std::string> expected;
    for (const auto& command : testing::expand(build_manifest_table(), "core:default").allowed) {
        ASSERT_TRUE(command.starts_with("core:"));
        const auto colon = command.find(':', 5);
        expected.insert("plugin:" + command.substr(5, colon - 5) + "|" + command.substr(colon + 1));
    }
    std::set<std::string> keyed;
    for (const auto& [key, list] : grants().allowed)
        if (key.starts_with("plugin:") && !is_recovery(key)) keyed.insert(key);
    EXPECT_EQ(keyed.size(), 92u);
    EXPECT_EQ(keyed, expected);
}

TEST(Grants, ProductionOriginIsTheSetting) {
    auto built = build_resolved_grants("https://pos.example.test", {});
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(texts(built->allowed.at("print_document")).back().first, "https://pos.example.test/*");
}

TEST(Grants, PatternThatDoesNotCompileFailsTheBuild) {
    for (const char* origin : {"https://app quorvel.com", "https://app.quorvel.com:99999", "app.quorvel.com"}) {
        auto built = build_resolved_grants(origin, {});
        ASSERT_FALSE(built.ok()) << origin;
        EXPECT_NE(built.error().find("\"" + std::string(origin) + "/*\""), std::string::npos) << built.error();
    }
}

// Pages as the window shell classifies them.
struct Page {
    const char* window;
    std::optional<std::string> address;  // nothing: the shell's own page
};

shell::PageOrigin origin_of(const Page& page) {
    if (!page.address) return shell::LocalPage{};
    return shell::RemotePage{url::Url::parse(*page.address).value()};
}

const shell::Authority& authority(Build build = Build::shipped) {
    static const shell::Authority shipped(build_manifest_table(), grants(Build::shipped));
    static const shell::Authority development(build_manifest_table(), grants(Build::development));
    return build == Build::shipped ? shipped : development;
}

const Page kSplash{"splashscreen", std::nullopt};
const Page kMainLocal{"main", std::nullopt};
const Page kMainProduction{"main", "https://app.quorvel.com/app"};
const Page kMainLoopback{"main", "http://127.0.0.1:3000/app?session=1#receipt"};
const Page kMainLocalhost{"main", "http://localhost:3000/app"};
const Page kMainLoopback3001{"main", "http://127.0.0.1:3001/app"};
const Page kMainLocalhost3001{"main", "http://localhost:3001/app"};
const Page kMainProductionHttp{"main", "http://app.quorvel.com/app"};
const Page kMainProductionOtherPort{"main", "https://app.quorvel.com:8443/app"};
const Page kSplashRemote{"splashscreen", "https://app.quorvel.com/app"};
const Page kOtherWindow{"settings", std::nullopt};

TEST(Grants, AccessDecisions) {
    struct Case {
        const char* command;
        const Page& page;
        std::size_t shipped, development;  // grants that admit the call; 0: refused
    };
    const Case cases[] = {
        // Printing is for the main window only, from its own pages and the production
        // origin's, and in a build made for development from the development servers'.
        {"print_document", kSplash, 0, 0},
        {"list_printers", kSplash, 0, 0},
        {"print_document", kMainLocal, 3, 3},  // the repeated local grants each pass
        {"print_document", kMainProduction, 1, 1},
        {"print_document", kMainLoopback, 0, 1},
        {"print_document", kMainLocalhost, 0, 1},
        {"list_printers", kMainLoopback, 0, 1},
        {"list_printers", kMainLocalhost, 0, 1},
        {"print_document", kMainLoopback3001, 0, 0},
        {"print_document", kMainLocalhost3001, 0, 0},
        {"print_document", kMainProductionHttp, 0, 0},
        {"print_document", kMainProductionOtherPort, 0, 0},
        // The splash commands are for the splash page only.
        {"close_app", kSplash, 1, 1},
        {"get_splash_info", kSplash, 1, 1},
        {"retry_app_load", kSplash, 1, 1},
        {"close_app", kMainLocal, 0, 0},
        {"close_app", kMainProduction, 0, 0},
        {"get_splash_info", kMainProduction, 0, 0},
        {"retry_app_load", kMainLoopback, 0, 0},
        // The error page's commands: the shell's own pages of both windows, never a remote one.
        {"plugin:recovery|retry", kMainLocal, 1, 1},
        {"plugin:recovery|quit", kSplash, 1, 1},
        {"plugin:recovery|retry", kMainProduction, 0, 0},
        {"plugin:recovery|quit", kMainLoopback, 0, 0},
        {"plugin:recovery|retry", kSplashRemote, 0, 0},
        {"plugin:recovery|quit", kOtherWindow, 0, 0},
        // Built-in commands: the defaults, in both windows.
        {"plugin:event|listen", kSplash, 1, 1},
        {"plugin:event|listen", kMainLocal, 3, 3},
        {"plugin:event|listen", kMainProduction, 1, 1},
        {"plugin:event|listen", kMainLocalhost, 0, 1},
        {"plugin:event|emit", kMainLoopback, 0, 1},
        {"plugin:resources|close", kMainProduction, 1, 1},
        {"plugin:window|title", kSplash, 1, 1},
        {"plugin:window|set_title", kSplash, 0, 0},
        {"plugin:window|set_title", kMainLocal, 0, 0},
        {"plugin:window|set_title", kMainProduction, 0, 0},
        {"plugin:window|close", kMainProduction, 0, 0},
        {"plugin:webview|create_webview", kMainLocal, 0, 0},
        {"plugin:log|log", kMainLocal, 0, 0},
        {"plugin:log|log", kSplash, 0, 0},
        // A remote page in the splash window has no grant at all.
        {"plugin:event|listen", kSplashRemote, 0, 0},
        {"close_app", kSplashRemote, 0, 0},
        {"print_document", kSplashRemote, 0, 0},
        // Keys are exact bytes.
        {"Print_Document", kMainLocal, 0, 0},
        {"plugin:event|Listen", kSplash, 0, 0},
        {"print_document ", kMainLocal, 0, 0},
        {"plugin:event:listen", kSplash, 0, 0},
        {"event|listen", kSplash, 0, 0},
        // No other window is granted anything.
        {"plugin:event|listen", kOtherWindow, 0, 0},
        {"print_document", kOtherWindow, 0, 0},
        {"close_app", kOtherWindow, 0, 0},
    };
    for (Build build : kBuilds) {
        for (const Case& c : cases) {
            auto granted = authority(build).resolve_access(c.command, c.page.window, c.page.window, origin_of(c.page));
            const std::string where =
                name(build) + ": " + c.command + " from " + c.page.window + " " + c.page.address.value_or("local page");
            const std::size_t expected = build == Build::shipped ? c.shipped : c.development;
            if (expected == 0) {
                EXPECT_FALSE(granted) << where;
            } else {
                ASSERT_TRUE(granted) << where;
                EXPECT_EQ(granted->size(), expected) << where;
            }
        }
    }
}

// The repeated grants admit the call once each; what comes back are the table's grants
// that passed, in table order.
TEST(Grants, RepeatedGrantsAreEachReturned) {
    auto granted = authority().resolve_access("print_document", "main", "main", shell::LocalPage{});
    ASSERT_TRUE(granted);
    EXPECT_EQ(texts(*granted), (std::vector<GrantText>(3, {"local", "main"})));
}

// Over every key: which page kinds may call it follows from its list alone.
TEST(Grants, EveryKeyByPageKind) {
    for (Build build : kBuilds) {
        const bool development = build == Build::development;
        for (const auto& [key, list] : grants(build).allowed) {
            const bool splash_key = texts(list) == kSplashGrants;
            const bool built_in = key.starts_with("plugin:");
            // The error page's keys: the shell's own pages alone, in either window.
            const bool local_only = is_recovery(key);
            auto allowed = [&command = key, build](const Page& page) {
                return authority(build).resolve_access(command, page.window, page.window, origin_of(page)).has_value();
            };
            const std::string where = name(build) + ": " + key;
            EXPECT_EQ(allowed(kSplash), splash_key || built_in) << where;
            EXPECT_EQ(allowed(kMainLocal), !splash_key) << where;
            EXPECT_EQ(allowed(kMainProduction), !splash_key && !local_only) << where;
            EXPECT_EQ(allowed(kMainLoopback), development && !splash_key && !local_only) << where;
            EXPECT_EQ(allowed(kMainLocalhost), development && !splash_key && !local_only) << where;
            EXPECT_FALSE(allowed(kSplashRemote)) << where;
            EXPECT_FALSE(allowed(kMainProductionHttp)) << where;
            EXPECT_FALSE(allowed(kMainLocalhost3001)) << where;
            EXPECT_FALSE(allowed(kOtherWindow)) << where;
        }
    }
}

}  // namespace
}  // namespace quorvel::context
