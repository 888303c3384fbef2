/*
 * Tests the commands the splash page uses. `resolve_target_url` picks the target address from the
 * window settings, and `get_splash_info` answers it as JSON. `retry_app_load` is run against
 * RetryWorld, a shell with both windows, a record marked loaded and a listener for
 * "splash-status", so each step shows up as the flag, a status callback, a navigate entry in the
 * log or a new thread. `close_app` is checked to exit only after the posted tasks run.
 */
#include "app/splash_commands.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include "app/page_load.h"
#include "support/fake_shell.h"

namespace quorvel::app {
namespace {

using testing::FakeShell;

shell::WindowSettings window(std::string label, shell::WindowUrl url) {
    shell::WindowSettings settings;
    settings.label = std::move(label);
    settings.url = std::move(url);
    return settings;
}

shell::WindowUrl external(const char* text) { return shell::ExternalUrl{url::Url::parse(text).value()}; }

TEST(ResolveTargetUrl, Table) {
    struct Case {
        const char* name;
        std::vector<shell::WindowSettings> windows;
        const char* target;
    };
    // When there is no main window showing an external address, the target falls back to the local
    // development address. Only the first window labelled exactly "main" counts, and a local page
    // whose name starts with "http" is returned as it stands.
    const Case cases[] = {
        {"program windows", testing::program_windows(), "https://app.quorvel.com/app"},
        {"no main window", {window("splashscreen", shell::AppPage{"splash.html"})}, "http://localhost:3000/app"},
        {"main shows a local page", {window("main", shell::AppPage{"index.html"})}, "http://localhost:3000/app"},
        {"first of two mains decides",
         {window("main", shell::AppPage{"index.html"}), window("main", external("https://b.example/app"))},
         "http://localhost:3000/app"},
        {"label compared exactly", {window("Main", external("https://b.example/app"))}, "http://localhost:3000/app"},
        {"local page starting with http", {window("main", shell::AppPage{"http-status.html"})}, "http-status.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_target_url(c.windows), c.target) << c.name;
}

TEST(GetSplashInfo, AnswersTheTargetAddress) {
    FakeShell shell;
    EXPECT_EQ(get_splash_info(shell.app).dump(), R"({"targetUrl":"https://app.quorvel.com/app"})");
}

// Counts the entries of /proc/self/task, one per thread of the process, skipping "." and ".."; it
// returns 0 when the directory cannot be opened.
std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

// Both windows, a loaded record (not yet stored) and the splash page listening for
// the status, as in the running program.
struct RetryWorld {
    // The record starts as loaded so each case can see whether retry cleared the flag. The
    // listener on "splash-status" for the splash window (frame 1/1, id 5) makes every emitted
    // status appear in `callbacks`.
    RetryWorld() {
        shell.create_windows();
        state->loaded = true;
        shell.core->events().listen("splash-status", "splashscreen", shell::FrameRef{1, 1}, 5);
    }
    FakeShell shell;
    PageLoadHandle state = std::make_shared<PageLoadState>("https://app.quorvel.com/app");
};

TEST(Retry, FailuresSayWhyAndStopWhereTheyHappen) {
    using Retry = RetryWorld;
    struct Case {
        const char* name;
        std::function<void(Retry&)> arrange;
        const char* error;
        bool flag_cleared;
        bool status_sent;
    };
    // The expected values imply the order of the steps: find the record, clear the flag, find
    // main, find the splash window, send the status, parse the address, then navigate. Each
    // failure leaves the later steps undone.
    const Case cases[] = {
        {"no record", [](Retry&) {}, "État de chargement indisponible", false, false},
        {"no main window",
         [](Retry& t) {
             t.shell.app.manage<PageLoadHandle>(t.state);
             t.shell.core->window_destroyed("main");
         },
         "Fenêtre principale introuvable", true, false},
        {"no splash window",
         [](Retry& t) {
             t.shell.app.manage<PageLoadHandle>(t.state);
             t.shell.core->window_destroyed("splashscreen");
         },
         "Écran de chargement introuvable", true, false},
        {"stored address does not parse",
         [](Retry& t) {
             // The replacement address has no scheme, so it cannot be parsed on its own, and the
             // failure comes after the status has been sent.
             t.state = std::make_shared<PageLoadState>("app.quorvel.com/app");
             t.state->loaded = true;
             t.shell.app.manage<PageLoadHandle>(t.state);
         },
         "relative URL without a base", true, true},
        {"navigation refused",
         [](Retry& t) {
             t.shell.app.manage<PageLoadHandle>(t.state);
             t.shell.backend->navigate_error = "the web view is gone";
         },
         "the web view is gone", true, true},
    };
    for (const auto& c : cases) {
        Retry t;
        c.arrange(t);
        // The count is taken after `arrange`, so only threads started by `retry_app_load` can
        // change it.
        const std::size_t threads = thread_count();
        auto outcome = retry_app_load(t.shell.app);
        ASSERT_FALSE(outcome.ok()) << c.name;
        EXPECT_EQ(outcome.error(), c.error) << c.name;
        EXPECT_EQ(!t.state->loaded.load(), c.flag_cleared) << c.name;
        EXPECT_EQ(t.shell.backend->callbacks.size(), c.status_sent ? 1u : 0u) << c.name;
        EXPECT_TRUE(t.shell.backend->log.empty()) << c.name << ": nothing navigated";
        EXPECT_EQ(thread_count(), threads) << c.name << ": no watchdog";
    }
}

TEST(Retry, EachRetryNavigatesAndStartsOneMoreWatchdog) {
    RetryWorld world;
    // The structured binding names RetryWorld's two members in declaration order.
    auto& [shell, state] = world;
    shell.app.manage<PageLoadHandle>(state);
    const std::size_t threads = thread_count();
    ASSERT_TRUE(retry_app_load(shell.app).ok());
    ASSERT_TRUE(retry_app_load(shell.app).ok());
    EXPECT_FALSE(state->loaded.load());
    EXPECT_EQ(shell.backend->log, (std::vector<std::string>{"navigate main https://app.quorvel.com/app",
                                                            "navigate main https://app.quorvel.com/app"}));
    // Each successful retry leaves one more thread running at the time of counting, and the
    // watchdog of the first retry is not replaced by the second.
    EXPECT_EQ(thread_count(), threads + 2);
    ASSERT_EQ(shell.backend->callbacks.size(), 2u);
    // The first status message carries event id 1 and the "loading" state, sent to listener 5 of
    // the splash frame.
    EXPECT_EQ(shell.backend->callbacks[0],
              "splashscreen 1/1 #5 {\"event\":\"splash-status\",\"id\":1,\"payload\":{\"message\":\"Nouvelle "
              "tentative de connexion…\",\"state\":\"loading\",\"title\":\"Chargement en cours\"}}");
}

TEST(CloseApp, ExitsWithZeroOnceTheLoopRuns) {
    FakeShell shell;
    close_app(shell.app);
    // The exit is posted rather than immediate, so it has not happened before the loop runs.
    EXPECT_FALSE(shell.backend->exit_code.has_value()) << "the answer goes out first";
    shell.backend->run_posted();
    EXPECT_EQ(shell.backend->exit_code, 0);
}

}  // namespace
}  // namespace quorvel::app
