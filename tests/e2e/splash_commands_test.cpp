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
        program = std::make_unique<Program>("quorvel-e2e-28104");
        // The splash web view starts on a blank document; wait for the page itself.
        EXPECT_TRUE(program->eval_until("splashscreen", "return document.title", "Quorvel", 60s));
    }
    HttpServer server{28104};
    std::unique_ptr<Program> program;  // started once the server knows its answers
};

TEST(SplashCommands, GetSplashInfoAnswersTheTargetAddress) {
    SplashStays world;
    auto& program = *world.program;
    EXPECT_EQ(program.eval("splashscreen", "return await window.__SHELL__.core.invoke('get_splash_info')"),
              (nlohmann::json{{"targetUrl", "http://127.0.0.1:28104/app"}}));
    EXPECT_TRUE(program.eval_until("splashscreen", "return document.getElementById('target-url').textContent",
                                   "http://127.0.0.1:28104/app", 30s));
}

TEST(SplashCommands, RetryLoadsTheApplicationAgain) {
    SplashStays world;
    auto& server = world.server;
    auto& program = *world.program;
    ASSERT_TRUE(wait_until([&] { return server.hits("/app") == 1; }, 60s)) << program.error_output();
    EXPECT_EQ(program.eval("splashscreen", "return await window.__SHELL__.core.invoke('retry_app_load')"), nullptr);
    EXPECT_TRUE(wait_until([&] { return server.hits("/app") == 2; }, 30s));
    // The retry's own status replaced whatever the page showed.
    EXPECT_TRUE(program.eval_until("splashscreen", "return document.getElementById('loading-text').textContent",
                                   "Nouvelle tentative de connexion…", 30s));
}

TEST(SplashCommands, CloseAppEndsTheProgramWithCodeZero) {
    SplashStays world;
    auto& program = *world.program;
    (void)program.eval("splashscreen", "window.__SHELL__.core.invoke('close_app'); return true");
    EXPECT_EQ(program.wait_exit(10s), 0) << program.error_output();
}

}  // namespace
}  // namespace quorvel::e2e
