// The splash page's three commands, called from the splash page of the real program.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace quorvel::e2e {
namespace {

// The application never loads at an accepted address, so the splash stays.
struct SplashStays {
    SplashStays() {
        server.route("/app", Response{302, "text/plain", "", {{"Location", "/"}}});
        server.route("/", Response{200, "text/html", "<title>home</title>"});
        program = std::make_unique<Program>(server.origin());
        // The splash web view starts on a blank document, and the page's script runs after
        // its title is known: the page is ready once the shell has its status listener.
        EXPECT_TRUE(wait_until(
            [&] {
                return program->probe({{"op", "listeners"}, {"event", "splash-status"}})["value"] ==
                       nlohmann::json{"splashscreen"};
            },
            bounds().load));
    }
    HttpServer server;
    std::unique_ptr<Program> program;  // started once the server knows its answers
};

TEST(SplashCommands, GetSplashInfoAnswersTheTargetAddress) {
    SplashStays world;
    auto& program = *world.program;
    const std::string target = world.server.origin() + "/app";
    EXPECT_EQ(program.eval("splashscreen", "return await window.__SHELL__.core.invoke('get_splash_info')"),
              (nlohmann::json{{"targetUrl", target}}));
    EXPECT_TRUE(program.eval_until("splashscreen", "return document.getElementById('target-url').textContent", target));
}

TEST(SplashCommands, RetryLoadsTheApplicationAgain) {
    SplashStays world;
    auto& server = world.server;
    auto& program = *world.program;
    ASSERT_TRUE(wait_until([&] { return server.hits("/app") == 1; }, bounds().load));
    EXPECT_EQ(program.eval("splashscreen", "return await window.__SHELL__.core.invoke('retry_app_load')"), nullptr);
    EXPECT_TRUE(wait_until([&] { return server.hits("/app") == 2; }, bounds().page));
    // The retry's own status replaced whatever the page showed.
    EXPECT_TRUE(program.eval_until("splashscreen", "return document.getElementById('loading-text').textContent",
                                   "Nouvelle tentative de connexion…"));
}

TEST(SplashCommands, CloseAppEndsTheProgramWithCodeZero) {
    SplashStays world;
    auto& program = *world.program;
    (void)program.eval("splashscreen", "window.__SHELL__.core.invoke('close_app'); return true");
    EXPECT_EQ(program.wait_exit(bounds().exit), 0);
}

}  // namespace
}  // namespace quorvel::e2e
