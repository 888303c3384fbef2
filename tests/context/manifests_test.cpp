/*
 * Checks the manifest table that build_manifest_table produces against fixed per-manifest counts,
 * exact contents and a naming rule, then expands "core:default" through the test helper to see
 * which commands it grants and which it leaves out. Every test reads the same table through
 * table(). Sizes walks the table with one iterator alongside its expected rows, so those rows must
 * follow the table's iteration order.
 */
#include "context/manifests.h"

#include <gtest/gtest.h>

#include <set>

#include "context/permission_expansion.h"

namespace quorvel::context {
namespace {

using shell::ManifestTable;

// The function-local static is built on the first call only, so every test here shares one table
// and the build cost is paid once.
const ManifestTable& table() {
    static const ManifestTable manifests = build_manifest_table();
    return manifests;
}

TEST(Manifests, Sizes) {
    struct Size {
        const char* key;
        std::size_t commands;
        std::size_t permissions;
        std::optional<std::size_t> default_members;
    };
    // Rows are matched by position, not looked up by key, so they must stay in the table's own key
    // order; inserting a row out of place shifts every later comparison.
    const Size sizes[] = {
        {"__app-acl__", 5, 4, std::nullopt},
        {"core", 0, 0, 9},
        {"core:app", 15, 30, 8},
        {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5},
        {"core:menu", 22, 44, 22},
        {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1},
        {"core:tray", 12, 24, 12},
        {"core:webview", 18, 36, 4},
        {"core:window", 78, 156, 28},
        {"log", 1, 2, 1},
    };
    // An ASSERT rather than an EXPECT, so a row-count mismatch stops the test before the shared
    // iterator can run past end().
    ASSERT_EQ(table().size(), std::size(sizes));
    auto manifest = table().begin();
    std::size_t permissions = 0;
    for (const Size& size : sizes) {
        EXPECT_EQ(manifest->first, size.key);  // byte order of the keys: "__app-acl__" first
        // A set, so a command named by both an allow- and a deny- permission counts once: core:app
        // has 30 permissions but 15 distinct commands.
        std::set<std::string> commands;
        for (const auto& [identifier, permission] : manifest->second.permissions) {
            EXPECT_EQ(identifier, permission.identifier);
            commands.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
            commands.insert(permission.denied_commands.begin(), permission.denied_commands.end());
        }
        EXPECT_EQ(commands.size(), size.commands) << size.key;
        EXPECT_EQ(manifest->second.permissions.size(), size.permissions) << size.key;
        permissions += manifest->second.permissions.size();
        // ASSERT, so the dereference of default_group below is reached only when the group exists.
        ASSERT_EQ(manifest->second.default_group.has_value(), size.default_members.has_value()) << size.key;
        if (size.default_members) {
            EXPECT_EQ(manifest->second.default_group->members.size(), *size.default_members) << size.key;
        }
        ++manifest;
    }
    // The per-manifest permission counts sum to 4+0+30+8+10+44+16+2+24+36+156+2 = 332.
    EXPECT_EQ(permissions, 332u);
}

TEST(Manifests, ProgramManifest) {
    const auto& app = table().at("__app-acl__");
    // Both sides are std::map, so permission order does not matter, but the order of commands
    // inside each vector does.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"allow-close-app", {"close_app"}},
        {"allow-list-printers", {"list_printers"}},
        {"allow-print-document", {"print_document"}},
        {"allow-retry-app-load", {"retry_app_load", "get_splash_info"}},
    };
    std::map<std::string, std::vector<std::string>> actual;
    for (const auto& [identifier, permission] : app.permissions) {
        actual[identifier] = permission.allowed_commands;
        EXPECT_TRUE(permission.denied_commands.empty()) << identifier;
    }
    EXPECT_EQ(actual, expected);
    // The program manifest has no default group, which matches its std::nullopt row in Sizes.
    EXPECT_FALSE(app.default_group);
}

TEST(Manifests, DefaultGroupOrders) {
    const auto& core = table().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // A vector comparison, so this pins the members' order as well as their set.
    EXPECT_EQ(core.default_group->members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(table().at("core:app").default_group->members,
              (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                        "allow-supports-multiple-windows"}));
    EXPECT_EQ(table().at("log").default_group->members, std::vector<std::string>{"allow-log"});
}

// Every catalogue and "log" permission follows the catalogue rule; nothing in the table
// carries a description, scope, platform list or version, and groups have "" descriptions.
TEST(Manifests, CatalogueRule) {
    for (const auto& [key, manifest] : table()) {
        EXPECT_TRUE(manifest.groups.empty()) << key;
        EXPECT_FALSE(manifest.scope_schema) << key;
        if (manifest.default_group) {
            EXPECT_EQ(manifest.default_group->identifier, "default") << key;
            EXPECT_EQ(manifest.default_group->description, "") << key;
        }
        for (const auto& [identifier, permission] : manifest.permissions) {
            EXPECT_FALSE(permission.description) << key << " " << identifier;
            EXPECT_FALSE(permission.allowed_scopes || permission.denied_scopes) << key << " " << identifier;
            EXPECT_FALSE(permission.platforms || permission.version) << key << " " << identifier;
            // "__app-acl__" is exempt from the naming rule: allow-retry-app-load grants two
            // commands, neither of which is retry_app_load alone.
            if (key == "__app-acl__") continue;
            const bool allow = identifier.starts_with("allow-");
            ASSERT_TRUE(allow || identifier.starts_with("deny-")) << key << " " << identifier;
            const auto& commands = allow ? permission.allowed_commands : permission.denied_commands;
            const auto& none = allow ? permission.denied_commands : permission.allowed_commands;
            // ASSERT, so commands[0] below is read only when exactly one command is present.
            ASSERT_EQ(commands.size(), 1u) << key << " " << identifier;
            EXPECT_TRUE(none.empty()) << key << " " << identifier;
            // Worked case: set_visible_on_all_workspaces becomes set-visible-on-all-workspaces, so
            // the deny permission's identifier must be deny-set-visible-on-all-workspaces.
            std::string dashed = commands[0];
            for (char& c : dashed)
                if (c == '_') c = '-';
            EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + dashed) << key;
        }
    }
    const auto& window = table().at("core:window").permissions;
    EXPECT_EQ(window.at("deny-set-visible-on-all-workspaces").denied_commands,
              std::vector<std::string>{"set_visible_on_all_workspaces"});
    const auto& app = table().at("core:app").permissions;
    EXPECT_EQ(app.at("allow-shell-version").allowed_commands, std::vector<std::string>{"shell_version"});
    EXPECT_EQ(app.at("deny-shell-version").denied_commands, std::vector<std::string>{"shell_version"});
}

TEST(Manifests, CoreDefaultExpansion) {
    // "core:default" splits at its last colon into key "core" and identifier "default". Each
    // member of that default group, such as "core:path:default", is then split and expanded in
    // turn.
    const auto expansion = testing::expand(table(), "core:default");
    EXPECT_TRUE(expansion.denied.empty());
    EXPECT_EQ(expansion.allowed.size(), 92u);
    const std::set<std::string> expanded(expansion.allowed.begin(), expansion.allowed.end());
    // Both the vector and the set hold 92 entries, so no command is granted twice by overlapping
    // groups.
    EXPECT_EQ(expanded.size(), 92u);
    EXPECT_TRUE(expanded.contains("core:resources:close"));
    EXPECT_TRUE(expanded.contains("core:event:listen"));
    EXPECT_TRUE(expanded.contains("core:app:shell_version"));
    EXPECT_FALSE(expanded.contains("core:window:close"));
    EXPECT_FALSE(expanded.contains("core:window:set_title"));
    EXPECT_FALSE(expanded.contains("core:webview:create_webview"));
    // The core default group names only core:* groups, so the log manifest's command never enters
    // the expansion.
    EXPECT_FALSE(expanded.contains("log:log"));

    // The 71 other catalogue commands stay out.
    std::set<std::string> catalogue;
    // Only allowed_commands are gathered, because deny- permissions carry none. That gives
    // 15+4+5+22+8+1+12+18+78 = 163 distinct core commands.
    for (const auto& [key, manifest] : table()) {
        if (!key.starts_with("core:")) continue;
        for (const auto& [identifier, permission] : manifest.permissions)
            for (const auto& command : permission.allowed_commands) catalogue.insert(key + ":" + command);
    }
    std::size_t outside = 0;
    for (const auto& command : catalogue) outside += expanded.contains(command) ? 0 : 1;
    // 163 catalogue commands minus the 92 expanded ones leaves 71, which holds because every
    // expanded command is also in the catalogue.
    EXPECT_EQ(outside, 71u);
}

}  // namespace
}  // namespace quorvel::context
