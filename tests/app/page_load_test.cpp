/*
 * Tests the supervision of the main page load. `is_accepted_app_url` is checked as a table of
 * target and loaded addresses. `handle_main_page_loaded` is checked through the Supervision
 * fixture, which creates both windows, stores a PageLoadState on request, feeds page-load events
 * for a window label and runs the posted tasks. The backend log then lists each show, focus and
 * close in order.
 */
#include "app/page_load.h"

#include <gtest/gtest.h>

#include "context/build_settings.h"
#include "support/fake_shell.h"

namespace quorvel::app {
namespace {

using testing::FakeShell;

constexpr const char* kTarget = "https://app.quorvel.com/app";

TEST(AcceptedAppUrl, Table) {
    struct Case {
        const char* target;
        const char* loaded;
        bool accepted;
    };
    // The cases fix the rule by example. On the production host, any path that starts with the
    // bytes "/app" passes, "/apps" and "/appendix" included, while the bare host, "/" and "/login"
    // fail. Elsewhere "/app" alone is refused but passes when "localhost" appears in the address.
    // A trailing slash on the target changes nothing, and upper-case addresses fail.
    const Case cases[] = {
        {kTarget, "https://app.quorvel.com/app", true},
        {kTarget, "https://app.quorvel.com/app/", true},
        {kTarget, "https://app.quorvel.com/app///", true},
        {kTarget, "https://app.quorvel.com/app/sales/42", true},
        {kTarget, "https://app.quorvel.com/app?shop=3", true},   // by the "/app" rule
        {kTarget, "https://app.quorvel.com/application", true},  // "/app" then more letters
        {kTarget, "http://localhost:3000/app/dashboard", true},
        {kTarget, "http://127.0.0.1:3000/app", true},
        {kTarget, "https://elsewhere.example/app?next=localhost", true},  // host words match anywhere
        {"https://app.quorvel.com/app/", "https://app.quorvel.com/app", true},
        {"https://app.quorvel.com/app/", "https://app.quorvel.com/app/x", true},
        {kTarget, "https://app.quorvel.com/", false},
        {kTarget, "https://app.quorvel.com/login", false},
        {kTarget, "https://app.quorvel.com", false},  // the host's own "app" is not the path
        {kTarget, "https://application.example/login?localhost", false},
        {kTarget, "https://elsewhere.example//app?localhost", true},
        {kTarget, "about:blank", false},
        {kTarget, "https://elsewhere.example/app", false},
        {kTarget, "https://elsewhere.example/application", false},
        {kTarget, "HTTPS://APP.QUORVEL.COM/APP", false},  // byte comparisons, case counts
        {kTarget, "https://app.quorvel.com/apps", true},
        {"https://app.quorvel.com/app", "https://app.quorvel.com/appendix", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_accepted_app_url(c.target, c.loaded), c.accepted)
            << c.target << " <- " << c.loaded << " (production host " << context::production_host() << ")";
}

struct Supervision : ::testing::Test {
    FakeShell shell;
    PageLoadHandle state = std::make_shared<PageLoadState>(kTarget);

    void SetUp() override { shell.create_windows(); }
    void store() { ASSERT_TRUE(shell.app.manage<PageLoadHandle>(state)); }
    void load(const std::string& label, shell::PageLoadKind kind, const char* url, bool failed = false) {
        // The events go through the same handler the shell calls, and running the posted tasks
        // afterwards puts the window actions in the log.
        handle_main_page_loaded(shell::Webview{label, shell.app},
                                shell::PageLoadEvent{kind, url::Url::parse(url).value(), failed});
        shell.backend->run_posted();
    }
};

TEST_F(Supervision, AcceptedLoadRevealsTheApplication) {
    store();
    load("main", shell::PageLoadKind::Finished, "https://app.quorvel.com/app");
    EXPECT_TRUE(state->loaded.load());
    EXPECT_EQ(shell.backend->log, (std::vector<std::string>{"show main", "focus main", "close splashscreen"}));
}

TEST_F(Supervision, OtherEventsChangeNothing) {
    store();
    // Each event differs from an accepted one in one respect: the splash window's label, the
    // Started kind, a path outside "/app", or the label "Main" with a capital.
    load("splashscreen", shell::PageLoadKind::Finished, "https://app.quorvel.com/app");
    load("main", shell::PageLoadKind::Started, "https://app.quorvel.com/app");
    load("main", shell::PageLoadKind::Finished, "https://app.quorvel.com/");
    load("Main", shell::PageLoadKind::Finished, "https://app.quorvel.com/app");
    EXPECT_FALSE(state->loaded.load());
    EXPECT_TRUE(shell.backend->log.empty());
}

TEST_F(Supervision, FailedNavigationDoesNotCountAsLoaded) {
    store();
    load("main", shell::PageLoadKind::Finished, "https://app.quorvel.com/app", /*failed=*/true);
    EXPECT_FALSE(state->loaded.load());
    EXPECT_TRUE(shell.backend->log.empty());
}

TEST_F(Supervision, EventBeforeTheRecordIsDroppedForGood) {
    // The event arrives before any record is stored; storing one and running the posted tasks
    // afterwards still changes nothing, so the event is not kept for later.
    load("main", shell::PageLoadKind::Finished, "https://app.quorvel.com/app");
    store();
    shell.backend->run_posted();
    EXPECT_FALSE(state->loaded.load());
    EXPECT_TRUE(shell.backend->log.empty());
}

TEST_F(Supervision, EveryAcceptedLoadShowsAgainButClosesOnce) {
    store();
    load("main", shell::PageLoadKind::Finished, "https://app.quorvel.com/app");
    // The second accepted load shows and focuses main again, but the splash window is closed only
    // the first time.
    load("main", shell::PageLoadKind::Finished, "https://app.quorvel.com/app/sales");
    EXPECT_EQ(shell.backend->log,
              (std::vector<std::string>{"show main", "focus main", "close splashscreen", "show main", "focus main"}));
}

TEST_F(Supervision, WithoutMainOnlyTheFlagIsSet) {
    store();
    // With main destroyed, `finish_app_load` still sets the flag but touches no window, and the
    // splash window stays open.
    shell.core->window_destroyed("main");
    finish_app_load(shell.app, *state);
    shell.backend->run_posted();
    EXPECT_TRUE(state->loaded.load());
    EXPECT_TRUE(shell.backend->log.empty());
    EXPECT_TRUE(shell.app.get_window("splashscreen").has_value());
}

}  // namespace
}  // namespace quorvel::app
