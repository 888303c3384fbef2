// The real program under Xvfb: its two windows, the reveal once the application's page
// has loaded (also when the page stops its own loading), the timeout status when it does
// not, and a start-up that cannot begin.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "e2e/harness.h"

namespace quorvel::e2e {
namespace {

const char* kAppPage = "<!DOCTYPE html><title>Quorvel app</title><p>point of sale</p>";

TEST(Startup, SplashFirstThenTheApplicationOnceItsPageHasLoaded) {
    HttpServer server(28101);
    server.route("/app", Response{200, "text/html", kAppPage, {}, /*hold=*/true});
    Program program("quorvel-e2e-28101");

    std::vector<XWindow> windows;
    ASSERT_TRUE(wait_until(
        [&] {
            windows = windows_of(program.pid());
            return windows.size() == 2;
        },
        60s))
        << program.error_output();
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
    ASSERT_TRUE(program.application_shown(60s)) << program.error_output();
    EXPECT_EQ(program.eval("main", "return document.title"), "Quorvel app");
    EXPECT_EQ(server.hits("/app"), 1u);
}

void expect_timeout_status(Program& program, const std::string& target) {
    // Still loading well before the 25 s have passed…
    std::this_thread::sleep_for(15s);
    EXPECT_EQ(program.eval("splashscreen", "return document.querySelector('.panel.active').id"), "panel-loading");
    // …and the timeout status once they have.
    EXPECT_TRUE(program.eval_until("splashscreen", "return document.getElementById('error-title').textContent",
                                   "Connexion trop lente", 60s));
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
        10s));
    EXPECT_FALSE(main->mapped);
    EXPECT_TRUE(splash->mapped);
}

TEST(Startup, APageAtARefusedAddressIsTreatedAsASlowLoad) {
    HttpServer server(28102);
    server.route("/app", Response{302, "text/plain", "", {{"Location", "/"}}});
    server.route("/", Response{200, "text/html", "<title>home</title>"});
    Program program("quorvel-e2e-28102");
    expect_timeout_status(program, "http://127.0.0.1:28102/app");
    EXPECT_EQ(program.eval("main", "return location.href"), "http://127.0.0.1:28102/");
}

TEST(Startup, AnUnreachableApplicationIsReportedAfterTheWait) {
    Program program("quorvel-e2e-28103");  // nothing listens on 28103
    expect_timeout_status(program, "http://127.0.0.1:28103/app");
}

TEST(Startup, APageThatStopsItsOwnLoadingIsRevealed) {
    HttpServer server(28140);
    // The page is shown, then calls off its own loading while its image is still coming.
    server.route("/app", Response{200, "text/html",
                                  "<!DOCTYPE html><title>Quorvel app</title><p>point of sale</p>"
                                  "<img src=\"/pending.png\">"
                                  "<script>setTimeout(() => { window.stopped = true; window.stop(); }, 300)</script>"});
    server.route("/pending.png", Response{200, "image/png", "", {}, /*hold=*/true});
    Program program("quorvel-e2e-28140");

    // Well within the 25 s after which the splash would report a slow load.
    ASSERT_TRUE(program.application_shown(20s)) << program.error_output();
    EXPECT_EQ(program.eval("main", "return document.title"), "Quorvel app");
    EXPECT_EQ(program.eval("main", "return window.stopped === true"), true);
    EXPECT_EQ(server.hits("/pending.png"), 1u) << "the image was never asked for, so never pending";
}

TEST(Startup, ThePagesStorageOutlivesTheProgram) {
    HttpServer server(28107);
    server.route("/app", Response{200, "text/html", kAppPage});
    char folder[] = "/tmp/quorvel-e2e-home-XXXXXX";
    const std::string home = mkdtemp(folder);
    {
        Program first("quorvel-e2e-28107", home);
        ASSERT_TRUE(first.eval_until("main", "return document.title", "Quorvel app", 60s)) << first.error_output();
        EXPECT_EQ(first.eval("main", "localStorage.setItem('printer_connection_type', 'network'); return true"), true);
        // Give the engine time to write, as a day's work would; then the program ends.
        std::this_thread::sleep_for(2s);
    }
    Program second("quorvel-e2e-28107", home);
    ASSERT_TRUE(second.eval_until("main", "return document.title", "Quorvel app", 60s));
    EXPECT_EQ(second.eval("main", "return localStorage.getItem('printer_connection_type')"), "network");
    std::filesystem::remove_all(home);
}

TEST(Startup, AContextThatCannotBeBuiltEndsWithCode101) {
    Program program("quorvel-e2e-badorigin");
    EXPECT_EQ(program.wait_exit(20s), 101);
    std::string err = program.error_output();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("generated context"), std::string::npos) << err;
    EXPECT_TRUE(windows_of(program.pid()).empty());
}

}  // namespace
}  // namespace quorvel::e2e
