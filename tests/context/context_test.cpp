#include "context/context.h"

#include <gtest/gtest.h>

#include "context/build_settings.h"
#include "context/policy.h"

namespace quorvel::context {
namespace {

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

TEST(Policy, SevenDirectivesInOrderWithTheProductionOriginInFive) {
    const std::string policy = security_policy("https://app.quorvel.com");
    const auto directives = split(policy, "; ");
    const char* names[] = {"default-src", "script-src", "connect-src", "img-src",
                           "style-src",   "font-src",   "worker-src"};
    ASSERT_EQ(directives.size(), 7u) << policy;
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(directives[i].substr(0, directives[i].find(' ')), names[i]);
        const bool has_production = directives[i].find(" https://app.quorvel.com") != std::string::npos;
        const bool expected = i != 3 && i != 6;  // neither img-src nor worker-src
        EXPECT_EQ(has_production, expected) << directives[i];
    }
    EXPECT_EQ(directives[0], "default-src 'self' https://app.quorvel.com http://localhost:3000 http://127.0.0.1:3000");
    EXPECT_EQ(directives[1],
              "script-src 'self' https://app.quorvel.com http://localhost:3000 http://127.0.0.1:3000 "
              "'unsafe-inline' 'unsafe-eval'");
    EXPECT_EQ(directives[2],
              "connect-src 'self' https://app.quorvel.com http://localhost:3000 "
              "http://127.0.0.1:3000 ws://localhost:3000 wss://localhost:3000 http://localhost:8000 "
              "http://127.0.0.1:8000 ipc: http://ipc.localhost https://quorvel.localhost");
    EXPECT_EQ(directives[3], "img-src 'self' data: blob: https: http: asset: http://asset.localhost");
    EXPECT_EQ(directives[4],
              "style-src 'self' 'unsafe-inline' https://app.quorvel.com http://localhost:3000 "
              "https://fonts.googleapis.com");
    EXPECT_EQ(directives[5], "font-src 'self' https://fonts.gstatic.com https://app.quorvel.com data:");
    EXPECT_EQ(directives[6], "worker-src 'self' blob:");
}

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
    EXPECT_EQ(shell::window_url_text(config.windows[1].url), std::string(production_origin()) + "/app");
    EXPECT_TRUE(config.with_global_api);
    EXPECT_EQ(config.security.csp, security_policy(production_origin()));
    EXPECT_FALSE(config.security.dev_csp);
    EXPECT_FALSE(config.security.asset_protocol.enabled);
    ASSERT_TRUE(config.dev_url);
    EXPECT_EQ(config.dev_url->str(), "http://localhost:3000/app");
    EXPECT_EQ(config.frontend_dist, "../build");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/logo_quorvel.PNG", "icons/icon.ico"}));

    EXPECT_EQ(context.package_metadata.name, config.product_name);
    EXPECT_EQ(context.package_metadata.version, (shell::SemVer{8, 0, 0, "", ""}));
    EXPECT_FALSE(context.shell_data);
    EXPECT_EQ(context.window_icon.width, 16u);
    EXPECT_EQ(context.window_icon.height, 16u);
    EXPECT_EQ(context.window_icon.rgba.size(), 1024u);
    ASSERT_TRUE(context.authority);
    EXPECT_EQ(context.authority->manifests().size(), 12u);
    EXPECT_EQ(context.authority->grants().allowed.size(), 99u);
    ASSERT_TRUE(context.assets);
    EXPECT_TRUE(context.assets->get("/splash.html").has_value());
    ASSERT_TRUE(context.page_scripts);
    ASSERT_EQ(context.page_scripts->size(), 2u);
    EXPECT_NE((*context.page_scripts)[0].find("__SHELL__"), std::string_view::npos) << "the global page API first";
    EXPECT_NE((*context.page_scripts)[1].find("plugin:log|log"), std::string_view::npos);
}

}  // namespace
}  // namespace quorvel::context
