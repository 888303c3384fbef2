#include "shell/served_page.h"

#include <gtest/gtest.h>

#include "shell/view_recovery.h"

#include <map>
#include <set>

namespace quorvel::shell {
namespace {

TEST(ContentType, ByExtensionWhateverItsCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"/splash.html", "text/html"},
        {"/assets/index-D9DR3La_.js", "text/javascript"},
        {"/a.css", "text/css"},
        {"/manifest.json", "application/json"},
        {"/logo_quorvel.PNG", "image/png"},
        {"/logo.jpg", "image/jpeg"},
        {"/favicon.ico", "image/x-icon"},
        {"/fonts/Nexa/NexaBold.ttf", "font/ttf"},
        {"/README", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Policy, SourcesGoToTheEndOfTheirDirective) {
    EXPECT_EQ(
        policy_with_sources("default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'",
                            {{"script-src", "'sha256-A'"}, {"script-src", "'sha256-B'"}, {"style-src", "'nonce-N'"}}),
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

// A few files, as the embedded assets would hold them.
class FolderAssets final : public AssetProvider {
public:
    explicit FolderAssets(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}
    void setup(App&) override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
        auto found = files_.find(path);
        if (found == files_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    std::vector<StoredAsset> iterate() const override { return {}; }
    std::vector<PolicyHash> hashes_for_page(std::string_view path) const override {
        if (path == "/splash.html") return {{"script-src", "'sha256-splash'"}};
        return {};
    }

private:
    std::map<std::string, std::string, std::less<>> files_;
};

GeneratedContext own_pages(std::optional<std::string> policy = "default-src 'self'", bool keep_policy = false) {
    GeneratedContext context;
    context.configuration.security.csp = std::move(policy);
    context.configuration.security.disable_csp_modification = keep_policy;
    context.assets = std::make_unique<FolderAssets>(std::map<std::string, std::string, std::less<>>{
        {"/index.html", "<p>entry</p>"},
        {"/splash.html", "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/app.js", "run()"},
    });
    return context;
}

std::string body_of(const OwnResponse& response) { return {response.body.begin(), response.body.end()}; }

std::optional<std::string> header(const OwnResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return std::nullopt;
}

std::string fixed_nonce() { return "N"; }

TEST(OwnRequest, EachPathFindsItsAssetOrFallsBackToTheEntryPage) {
    const GeneratedContext context = own_pages();
    struct Case {
        const char* path;
        const char* body;
        const char* type;
    };
    const Case cases[] = {
        {"/app.js", "run()", "text/javascript"},
        {"/docs", "<p>docs</p>", "text/html"},
        {"/docs/", "<p>entry</p>", "text/html"},  // "/docs//index.html" is no asset
        {"/sale/42", "<p>entry</p>", "text/html"},
        {"/missing.js", "<p>entry</p>", "text/html"},
        {"/", "<p>entry</p>", "text/html"},
        {"", "<p>entry</p>", "text/html"},  // a path the engine could not decode
    };
    for (const Case& c : cases) {
        auto response =
            respond_to_own_request(context, std::string("quorvel://localhost") + c.path, c.path, fixed_nonce);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(body_of(*response), c.body) << c.path;
        EXPECT_EQ(response->content_type, c.type) << c.path;
        EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), "quorvel://localhost") << c.path;
    }
}

TEST(OwnRequest, PagesGetThePolicyWithTheirHashesAndNonces) {
    auto page = respond_to_own_request(own_pages(), "quorvel://localhost/splash.html", "/splash.html", fixed_nonce);
    ASSERT_TRUE(page);
    EXPECT_EQ(body_of(*page), "<script nonce=\"N\"></script>");
    EXPECT_EQ(header(*page, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'sha256-splash' 'nonce-N'");

    auto script = respond_to_own_request(own_pages(), "quorvel://localhost/app.js", "/app.js", fixed_nonce);
    ASSERT_TRUE(script);
    EXPECT_FALSE(header(*script, "Content-Security-Policy")) << "only pages carry a policy";

    auto kept = respond_to_own_request(own_pages("default-src 'self'", true), "quorvel://localhost/splash.html",
                                       "/splash.html", fixed_nonce);
    ASSERT_TRUE(kept);
    EXPECT_EQ(header(*kept, "Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(body_of(*kept), "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>");

    auto unguarded =
        respond_to_own_request(own_pages(std::nullopt), "quorvel://localhost/splash.html", "/splash.html", fixed_nonce);
    ASSERT_TRUE(unguarded);
    EXPECT_FALSE(header(*unguarded, "Content-Security-Policy"));
}

TEST(OwnRequest, NothingForAnotherHostOrWithoutAssets) {
    EXPECT_FALSE(respond_to_own_request(own_pages(), "quorvel://other/index.html", "/index.html", fixed_nonce));
    EXPECT_FALSE(respond_to_own_request(own_pages(), "not an address", "/index.html", fixed_nonce));
    GeneratedContext bare;
    EXPECT_FALSE(respond_to_own_request(bare, "quorvel://localhost/index.html", "/index.html", fixed_nonce));
    GeneratedContext no_entry = own_pages();
    no_entry.assets = std::make_unique<FolderAssets>(std::map<std::string, std::string, std::less<>>{});
    EXPECT_FALSE(respond_to_own_request(no_entry, "quorvel://localhost/x", "/x", fixed_nonce));
}

// The page of a view whose web process kept ending is the shell's own: no asset can stand
// in for it, and it needs none. Its script and style run by their fresh nonces.
TEST(OwnRequest, TheViewStoppedPageIsTheShellsWhateverTheAssetsHold) {
    GeneratedContext impostor = own_pages("default-src 'self'; script-src 'self'");
    impostor.assets = std::make_unique<FolderAssets>(std::map<std::string, std::string, std::less<>>{
        {std::string(kViewStoppedPath), "<p>impostor</p>"}, {"/index.html", "<p>entry</p>"}});
    GeneratedContext without_assets = own_pages("default-src 'self'; script-src 'self'");
    without_assets.assets.reset();
    std::string expected(view_stopped_page());
    for (const auto placeholder : {kStyleNoncePlaceholder, kScriptNoncePlaceholder}) {
        ASSERT_NE(expected.find(placeholder), std::string::npos);
        for (auto at = expected.find(placeholder); at != std::string::npos; at = expected.find(placeholder))
            expected.replace(at, placeholder.size(), "N");
    }

    for (const GeneratedContext* context : {&impostor, &without_assets}) {
        auto page = respond_to_own_request(*context, "quorvel://localhost/__shell/view-stopped.html?reason=crashed",
                                           std::string(kViewStoppedPath), fixed_nonce);
        ASSERT_TRUE(page);
        EXPECT_EQ(body_of(*page), expected);
        EXPECT_EQ(page->content_type, "text/html");
        EXPECT_EQ(header(*page, "Content-Security-Policy"),
                  "default-src 'self'; script-src 'self' 'nonce-N'; style-src 'self' 'nonce-N'");
    }
}

}  // namespace
}  // namespace quorvel::shell
