#include "shell/served_page.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel::shell {
namespace {

TEST(ContentType, ByExtensionWhateverItsCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"/splash.html", "text/html"},         {"/assets/index-D9DR3La_.js", "text/javascript"},
        {"/a.css", "text/css"},                {"/manifest.json", "application/json"},
        {"/logo_quorvel.PNG", "image/png"},    {"/logo.jpg", "image/jpeg"},
        {"/favicon.ico", "image/x-icon"},      {"/fonts/Nexa/NexaBold.ttf", "font/ttf"},
        {"/README", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Policy, SourcesGoToTheEndOfTheirDirective) {
    EXPECT_EQ(policy_with_sources("default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'",
                                  {{"script-src", "'sha256-A'"}, {"script-src", "'sha256-B'"},
                                   {"style-src", "'nonce-N'"}}),
              "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-A' 'sha256-B'; style-src 'self' "
              "'nonce-N'");
    // A missing directive starts from default-src, so the addition narrows nothing.
    EXPECT_EQ(policy_with_sources("default-src 'self' https://a", {{"style-src", "'nonce-N'"}}),
              "default-src 'self' https://a; style-src 'self' https://a 'nonce-N'");
    EXPECT_EQ(policy_with_sources("default-src 'self'", {}), "default-src 'self'");
}

TEST(PreparedPage, EveryPlaceholderGetsAFreshNonceInItsDirective) {
    int counter = 0;
    auto nonce = [&] { return "n" + std::to_string(++counter); };
    const PolicyHash hashes[] = {{"script-src", "'sha256-shared'"}, {"script-src", "'sha256-own'"}};
    ServedPage page = prepare_page(
        "<style nonce=\"__SHELL_STYLE_NONCE__\"></style><style nonce=\"__SHELL_STYLE_NONCE__\"></style>"
        "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>",
        "default-src 'self'; script-src 'self'; style-src 'self'", hashes, nonce);
    EXPECT_EQ(page.html, "<style nonce=\"n2\"></style><style nonce=\"n3\"></style><script nonce=\"n1\"></script>");
    EXPECT_EQ(page.policy,
              "default-src 'self'; script-src 'self' 'sha256-shared' 'sha256-own' 'nonce-n1'; style-src 'self' "
              "'nonce-n2' 'nonce-n3'");
}

TEST(PreparedPage, RandomNoncesDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string nonce = random_nonce();
        EXPECT_EQ(nonce.size(), 24u);
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace quorvel::shell
