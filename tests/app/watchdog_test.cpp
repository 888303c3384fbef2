/*
 * Checks how the splash window learns of the app's loading progress: the status payloads as JSON,
 * the slow-load error a watchdog reports, the set-up that records the page load and sends the
 * first status, and the resending of the last error when a restarted splash page asks for its
 * info. Each test builds a fake shell whose backend records every event delivered to a page as one
 * text line, so the tests count and compare those lines.
 */
#include "app/watchdog.h"

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "app/run.h"
#include "support/fake_shell.h"

namespace quorvel::app {
namespace {

using testing::FakeShell;

TEST(SplashStatus, PayloadsAreWrittenWithSortedKeys) {
    // The keys come out in alphabetical order, not in the order of the builder's arguments, and a
    // quote inside the detail is escaped.
    EXPECT_EQ(splash_loading_status("Connexion à Quorvel…").dump(),
              R"({"message":"Connexion à Quorvel…","state":"loading","title":"Chargement en cours"})");
    EXPECT_EQ(splash_error_status("timeout", "Connexion trop lente", "d\"x").dump(),
              R"({"detail":"d\"x","kind":"timeout","message":"Connexion trop lente","state":"error"})");
}

struct Watch {
    Watch() {
        shell.create_windows();
        // Without this listener nothing emitted as splash-status reaches the backend; its window,
        // frame and handler id head each recorded line as "splashscreen 1/1 #9".
        shell.core->events().listen("splash-status", "splashscreen", shell::FrameRef{1, 1}, 9);
    }
    FakeShell shell;
};

TEST(SlowLoad, TimeoutStatusQuotesTheTargetUnchanged) {
    Watch w;
    PageLoadState state("https://app.quorvel.com/app/");
    report_slow_load(w.shell.app, state);
    ASSERT_EQ(w.shell.backend->callbacks.size(), 1u);
    // Called on the test thread, the status is delivered at once as the first event (id 1), with
    // the URL quoted into the detail exactly as stored.
    EXPECT_EQ(w.shell.backend->callbacks[0],
              "splashscreen 1/1 #9 {\"event\":\"splash-status\",\"id\":1,\"payload\":{\"detail\":\"Impossible de "
              "joindre https://app.quorvel.com/app/. Vérifiez votre connexion internet ou que le serveur est "
              "démarré.\",\"kind\":\"timeout\",\"message\":\"Connexion trop lente\",\"state\":\"error\"}}");
}

TEST(SlowLoad, NothingWhenLoadedOrWithoutSplash) {
    Watch loaded;
    PageLoadState done("https://app.quorvel.com/app");
    done.loaded = true;
    report_slow_load(loaded.shell.app, done);
    EXPECT_TRUE(loaded.shell.backend->callbacks.empty());

    Watch closed;
    // With the splash window gone there is no page to tell, so nothing is sent.
    closed.shell.core->window_destroyed("splashscreen");
    PageLoadState pending("https://app.quorvel.com/app");
    report_slow_load(closed.shell.app, pending);
    EXPECT_TRUE(closed.shell.backend->callbacks.empty());
}

TEST(SlowLoad, StatusFromAWatchdogThreadReachesThePageThroughTheMainLoop) {
    Watch w;
    PageLoadState state("https://app.quorvel.com/app");
    std::thread([&] { report_slow_load(w.shell.app, state); }).join();
    // From another thread the status is only posted; it reaches the page once the main loop runs
    // what was posted.
    EXPECT_TRUE(w.shell.backend->callbacks.empty());
    w.shell.backend->run_posted();
    EXPECT_EQ(w.shell.backend->callbacks.size(), 1u);
}

TEST(Setup, StoresTheRecordSendsTheFirstStatusAndStartsAWatchdog) {
    Watch w;
    setup_app(w.shell.app);
    auto* state = w.shell.app.try_state<PageLoadHandle>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ((*state)->url, "https://app.quorvel.com/app");
    EXPECT_FALSE((*state)->loaded.load());
    ASSERT_EQ(w.shell.backend->callbacks.size(), 1u);
    EXPECT_NE(w.shell.backend->callbacks[0].find(R"("message":"Connexion à Quorvel…","state":"loading")"),
              std::string::npos);
}

TEST(Setup, WithoutSplashOnlyTheStatusIsSkipped) {
    FakeShell shell({testing::program_windows()[1]});
    shell.create_windows();
    setup_app(shell.app);
    EXPECT_NE(shell.app.try_state<PageLoadHandle>(), nullptr);
    EXPECT_TRUE(shell.backend->callbacks.empty());
}

// A splash page started again because its web process ended shows its default loading
// texts; it asks get_splash_info as it starts, and gets back the error it had been sent,
// with its buttons. A loading status sent since leaves nothing to send again.
TEST(SplashRestart, TheLastErrorIsSentAgainWhenThePageAsksForItsInfo) {
    Watch w;
    setup_app(w.shell.app);
    auto& sent = w.shell.backend->callbacks;
    auto ask = [&] {
        auto answer = std::make_shared<testing::Answer>();
        ASSERT_TRUE(
            dispatch_command(testing::make_call(w.shell.app, "get_splash_info", nlohmann::json::object(), answer)));
        EXPECT_TRUE(answer->ok);
    };
    ask();
    ASSERT_EQ(sent.size(), 1u) << "the loading status of the set-up alone: nothing is sent again";

    report_slow_load(w.shell.app, **w.shell.app.try_state<PageLoadHandle>());
    ASSERT_EQ(sent.size(), 2u);
    ask();
    ASSERT_EQ(sent.size(), 3u);
    // The resent error is byte for byte the line sent by the slow-load report.
    EXPECT_EQ(sent[2], sent[1]);

    emit_splash_loading(*w.shell.app.get_window("splashscreen"), "Nouvelle tentative de connexion…");
    ask();
    // A loading status replaces the remembered error, so the last ask adds nothing and the count
    // stays at four.
    EXPECT_EQ(sent.size(), 4u);
}

}  // namespace
}  // namespace quorvel::app
