// The real program under Xvfb: its two windows, the reveal once the application's page
// has loaded (also when the page stops its own loading), the timeout status when it does
// not, and a start-up that cannot begin.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "e2e/harness.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

const char* kAppPage = "<!DOCTYPE html><title>Quorvel app</title><p>point of sale</p>";

TEST(Startup, SplashFirstThenTheApplicationOnceItsPageHasLoaded) {
    HttpServer server;
    server.route("/app", Response{200, "text/html", kAppPage, {}, /*hold=*/true});
    Program program(server.origin());

    ASSERT_TRUE(program.windows_mapped({"splashscreen"}));
    std::vector<XWindow> windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.pid());
            return windows.size() == 2 && windows[0].mapped;
        },
        bounds().page));
    const XWindow& splash = windows[0];
    const XWindow& main = windows[1];
    EXPECT_EQ(splash.role, "splashscreen") << "created first";
    EXPECT_EQ(main.role, "main");

    EXPECT_EQ(splash.title, "Quorvel");
    EXPECT_TRUE(splash.mapped);
    EXPECT_EQ(splash.width, 460);
    EXPECT_EQ(splash.height, 580);
    EXPECT_FALSE(splash.decorated);
    EXPECT_TRUE(splash.above);
    EXPECT_TRUE(splash.fixed_size) << "not resizable";
    EXPECT_EQ(splash.x, (1920 - 460) / 2) << "centred";
    EXPECT_EQ(splash.y, (1080 - 580) / 2) << "centred";

    EXPECT_EQ(main.title, "Quorvel");
    EXPECT_FALSE(main.mapped) << "hidden while the application loads";
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);
    EXPECT_TRUE(main.decorated);
    EXPECT_FALSE(main.above);
    EXPECT_FALSE(main.fixed_size);

    server.release_held();
    ASSERT_TRUE(program.application_shown());
    EXPECT_EQ(program.eval("main", "return document.title"), "Quorvel app");
    EXPECT_EQ(server.hits("/app"), 1u);
}

// The splash shows its loading panel until the watchdog, 25 s after start, reports the
// slow load; the main window stays hidden.
void expect_timeout_status(Program& program, const std::string& target, std::chrono::steady_clock::time_point started) {
    const char* panel = "return document.querySelector('.panel.active').id";
    ASSERT_TRUE(program.eval_until("splashscreen", panel, "panel-loading"));
    nlohmann::json shown;
    ASSERT_TRUE(wait_until(
        [&] {
            shown = program.eval("splashscreen", panel);
            return shown != "panel-loading";
        },
        kLoadWatchdog + bounds().page))
        << shown;
    EXPECT_GE(std::chrono::steady_clock::now() - started, kLoadWatchdog) << "the error came before the watchdog's time";
    EXPECT_EQ(shown, "panel-error");
    EXPECT_EQ(program.eval("splashscreen", "return document.getElementById('error-title').textContent"),
              "Connexion trop lente");
    EXPECT_EQ(program.eval("splashscreen", "return document.getElementById('error-detail').textContent"),
              "Impossible de joindre " + target + ". Vérifiez votre connexion internet ou que le serveur est démarré.");
    // The X tools may miss a window while the server is busy; look again before judging.
    std::optional<XWindow> main, splash;
    ASSERT_TRUE(wait_until(
        [&] {
            main = window_with_role(program.pid(), "main");
            splash = window_with_role(program.pid(), "splashscreen");
            return main && splash;
        },
        bounds().page));
    EXPECT_FALSE(main->mapped);
    EXPECT_TRUE(splash->mapped);
}

TEST(Startup, APageAtARefusedAddressIsTreatedAsASlowLoad) {
    HttpServer server;
    server.route("/app", Response{302, "text/plain", "", {{"Location", "/"}}});
    server.route("/", Response{200, "text/html", "<title>home</title>"});
    const auto started = std::chrono::steady_clock::now();
    Program program(server.origin());
    expect_timeout_status(program, server.origin() + "/app", started);
    EXPECT_EQ(program.eval("main", "return location.href"), server.origin() + "/");
}

TEST(Startup, AnUnreachableApplicationIsReportedAfterTheWait) {
    printing::testing::RefusingPort nothing;  // bound, never listening: every connection is refused
    const std::string origin = "http://127.0.0.1:" + std::to_string(nothing.endpoint().port());
    const auto started = std::chrono::steady_clock::now();
    Program program(origin);
    expect_timeout_status(program, origin + "/app", started);
}

TEST(Startup, APageThatStopsItsOwnLoadingIsRevealed) {
    HttpServer server;
    // The page is shown, then calls off its own loading while its image is still coming.
    server.route("/app", Response{200, "text/html",
                                  "<!DOCTYPE html><title>Quorvel app</title><p>point of sale</p>"
                                  "<img src=\"/pending.png\">"
                                  "<script>setTimeout(() => { window.stopped = true; window.stop(); }, 300)</script>"});
    server.route("/pending.png", Response{200, "image/png", "", {}, /*hold=*/true});
    Program program(server.origin());

    ASSERT_TRUE(program.application_shown());
    EXPECT_EQ(program.eval("main", "return document.title"), "Quorvel app");
    EXPECT_EQ(program.eval("main", "return window.stopped === true"), true);
    EXPECT_EQ(server.hits("/pending.png"), 1u) << "the image was never asked for, so never pending";
}

TEST(Startup, ThePagesStorageOutlivesTheProgram) {
    HttpServer server;
    server.route("/app", Response{200, "text/html", kAppPage});
    char folder[] = "/tmp/quorvel-e2e-home-XXXXXX";
    const std::string home = mkdtemp(folder);
    {
        Program first(Launch{server.origin(), "quorvel-e2e", home});
        ASSERT_TRUE(first.application_shown());
        EXPECT_EQ(first.eval("main", "localStorage.setItem('printer_connection_type', 'network'); return true"), true);
        // The day ends as a user ends it: the main window closed, the program gone.
        EXPECT_TRUE(first.probe({{"op", "close"}, {"window", "main"}}).value("ok", false));
        EXPECT_EQ(first.wait_exit(bounds().exit), 0);
    }
    Program second(Launch{server.origin(), "quorvel-e2e", home});
    ASSERT_TRUE(second.eval_until("main", "return document.title", "Quorvel app", bounds().load));
    EXPECT_EQ(second.eval("main", "return localStorage.getItem('printer_connection_type')"), "network");
    std::filesystem::remove_all(home);
}

TEST(Startup, AContextThatCannotBeBuiltEndsWithCode101) {
    Program program("https://app.quorvel.com:99999");  // a port out of range: no address
    EXPECT_EQ(program.wait_exit(bounds().exit), 101);
    std::string err = program.error_output();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("generated context"), std::string::npos) << err;
    EXPECT_TRUE(windows_of(program.pid()).empty());
}

}  // namespace
}  // namespace quorvel::e2e
