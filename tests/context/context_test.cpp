/*
 * Builds the generated context from the embedded assets and checks what the shell is given: the
 * product fields, the two windows in creation order, the security policy, the development address,
 * the icon, the command grants, the assets and the page scripts.
 */
#include "context/context.h"

#include <gtest/gtest.h>

#include "context/build_settings.h"
#include "context/policy.h"

namespace quorvel::context {
namespace {

TEST(GeneratedContext, HoldsWhatTheShellRunsOn) {
    auto built = build_generated_context(embedded_assets());
    ASSERT_TRUE(built.ok()) << built.error();
    const shell::GeneratedContext& context = *built;
    const shell::Configuration& config = context.configuration;

    EXPECT_EQ(config.product_name, "Quorvel");
    EXPECT_EQ(config.version, "8.0.0");
    EXPECT_EQ(config.identifier, "com.quorvel.app");
    ASSERT_EQ(config.windows.size(), 2u);
    EXPECT_EQ(config.windows[0].label, "splashscreen") << "created first";
    EXPECT_EQ(config.windows[1].label, "main");
    EXPECT_EQ(shell::window_url_text(config.windows[0].url), "splash.html");
    // The main window loads the production origin's /app page, while the splash window loads the
    // bundled splash.html.
    EXPECT_EQ(shell::window_url_text(config.windows[1].url), std::string(production_origin()) + "/app");
    EXPECT_TRUE(config.with_global_api);
    // The policy is the one security_policy builds from the production origin and the development
    // sources, and no separate development policy is set.
    EXPECT_EQ(config.security.csp, security_policy(production_origin(), development_sources()));
    EXPECT_FALSE(config.security.dev_csp);
    EXPECT_FALSE(config.security.asset_protocol.enabled);
    ASSERT_TRUE(config.dev_url);
    // A development address is kept in the configuration even though the shipped policy and grants
    // must not name it.
    EXPECT_EQ(config.dev_url->str(), "http://localhost:3000/app");
    EXPECT_EQ(config.frontend_dist, "../build");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/logo_quorvel.PNG", "icons/icon.ico"}));

    EXPECT_EQ(context.package_metadata.name, config.product_name);
    EXPECT_EQ(context.package_metadata.version, (shell::SemVer{8, 0, 0, "", ""}));
    EXPECT_FALSE(context.shell_data);
    EXPECT_EQ(context.window_icon.width, 16u);
    EXPECT_EQ(context.window_icon.height, 16u);
    // 16 by 16 pixels at four bytes each give 1024 bytes.
    EXPECT_EQ(context.window_icon.rgba.size(), 1024u);
    ASSERT_TRUE(context.authority);
    EXPECT_EQ(context.authority->manifests().size(), 12u);
    // The 99 allowed keys are the same count the shipped grant table holds.
    EXPECT_EQ(context.authority->grants().allowed.size(), 99u);
    // The shipped program names no development server, in its grants or its policy.
    for (const auto& [key, list] : context.authority->grants().allowed) {
        for (const auto& grant : list) {
            if (const auto* remote = std::get_if<shell::RemotePattern>(&grant.origin)) {
                EXPECT_EQ(remote->text, std::string(production_origin()) + "/*") << key;
            }
        }
    }
    const std::string policy = config.security.csp.value_or("");
    // Neither development port appears anywhere in the shipped policy text.
    EXPECT_EQ(policy.find(":3000"), std::string::npos) << policy;
    EXPECT_EQ(policy.find(":8000"), std::string::npos) << policy;
    ASSERT_TRUE(context.assets);
    EXPECT_TRUE(context.assets->get("/splash.html").has_value());
    ASSERT_TRUE(context.page_scripts);
    ASSERT_EQ(context.page_scripts->size(), 2u);
    EXPECT_NE((*context.page_scripts)[0].find("__SHELL__"), std::string_view::npos) << "the global page API first";
    EXPECT_NE((*context.page_scripts)[1].find("plugin:log|log"), std::string_view::npos);
}

}  // namespace
}  // namespace quorvel::context
