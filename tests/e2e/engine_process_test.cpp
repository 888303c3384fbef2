// A view whose web process ends comes back: the real program, its web processes ended
// with SIGKILL as an engine fault or the system's out-of-memory killer ends them.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using printing::testing::LoopbackPrinter;

std::string app_address(const HttpServer& server) { return server.origin() + "/app"; }

// The parent of a process and its name, from /proc; nothing once it is gone.
std::optional<std::pair<pid_t, std::string>> parent_and_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return std::pair{parent, stat.substr(open + 1, close - open - 1)};
}

// The web process the view's page lives in, once the program has heard of one other than
// `previous`.
pid_t view_process(Program& program, const std::string& window, pid_t previous = 0) {
    pid_t pid = 0;
    wait_until(
        [&] {
            pid = program.probe({{"op", "web_process"}, {"window", window}}).value("value", pid_t{0});
            return pid != 0 && pid != previous;
        },
        bounds().load);
    return pid;
}

// Ends the view's web process as a crash would; returns the process ended, once the program
// has the view's next one. Only a web process of the engine that is the program's own child
// is ended.
pid_t end_web_process(Program& program, const std::string& window) {
    const pid_t pid = view_process(program, window);
    const auto process = parent_and_name(pid);
    if (pid == 0 || !process || process->first != program.pid() || !process->second.starts_with("WebKitWebProces")) {
        ADD_FAILURE() << window << ": no web process of the program's own to end (" << pid << ")";
        return 0;
    }
    EXPECT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_NE(view_process(program, window, pid), 0) << window << ": no new web process";
    return pid;
}

std::string ended_line(const std::string& window, pid_t pid) {
    return "the web process of \"" + window + "\" ended: crashed (pid " + std::to_string(pid) + "); ";
}

// innerText leaves out what is not displayed.
const char kVisibleLines[] =
    "return document.querySelector('main.shell').innerText.split('\\n').map(l => l.trim()).filter(l => l !== '')";

const json kErrorPageLines = {"Q",
                              "Quorvel",
                              "Point de vente intelligent",
                              "Affichage interrompu",
                              "L'affichage s'est arrêté plusieurs fois de suite.",
                              "Le moteur d'affichage s'est arrêté de façon inattendue.",
                              "Réessayez dans quelques instants.",
                              "Si le problème revient, quittez puis relancez Quorvel.",
                              "Réessayer",
                              "Quitter"};

TEST(EngineProcess, TheApplicationComesBackAndPrintsAfterItsWebProcessEnded) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    ApplicationPage page;
    ASSERT_TRUE(page.shown());
    ASSERT_EQ(page.eval("window.__beforeTheEnd = true; return true"), true);

    const pid_t ended = end_web_process(page.program(), "main");
    ASSERT_NE(ended, 0);
    EXPECT_TRUE(wait_until([&] { return page.server().hits("/app") == 2; }, bounds().load))
        << "the page is requested again";
    EXPECT_TRUE(page.program().eval_until("main", "return [document.title, window.__beforeTheEnd === undefined]",
                                          json{"Quorvel app", true}, bounds().load));
    EXPECT_TRUE(page.shown());
    EXPECT_NE(page.program().error_output().find(ended_line("main", ended) + "reloading " + app_address(page.server())),
              std::string::npos);

    EXPECT_EQ(page.call("print_document", network_args(printer.address(), "[27, 64, 10]")), resolved(nullptr));
    EXPECT_EQ(printer.next_job(), (std::vector<std::uint8_t>{27, 64, 10}));
}

TEST(EngineProcess, TheSplashComesBackWithTheErrorItShowedAndItsButtonsAnswer) {
    // The application never loads at an accepted address, so the splash stays and its
    // watchdog reports the slow load.
    HttpServer server;
    server.route("/app", Response{302, "text/plain", "", {{"Location", "/"}}});
    server.route("/", Response{200, "text/html", "<title>home</title>"});
    Program program(server.origin());
    const char shows[] =
        "return [window.__beforeTheEnd === undefined, document.querySelector('.panel.active').id,"
        " document.getElementById('error-title').textContent, document.getElementById('target-url').textContent]";
    const json timeout_shown{true, "panel-error", "Connexion trop lente", app_address(server)};
    ASSERT_TRUE(program.eval_until("splashscreen", shows, timeout_shown, kLoadWatchdog + bounds().load));
    ASSERT_EQ(program.eval("splashscreen", "window.__beforeTheEnd = true; return true"), true);
    // Offline, the page started again would show its own offline error, with its buttons,
    // whatever the shell sends it.
    ASSERT_EQ(program.probe({{"op", "online"}}), json({{"ok", true}}));

    const pid_t ended = end_web_process(program, "splashscreen");
    ASSERT_NE(ended, 0);
    // A new document, which shows the error again rather than its own loading texts.
    EXPECT_TRUE(program.eval_until("splashscreen", shows, timeout_shown, bounds().load));
    EXPECT_NE(
        program.error_output().find(ended_line("splashscreen", ended) + "reloading quorvel://localhost/splash.html"),
        std::string::npos);

    const std::size_t requested = server.hits("/app");
    ASSERT_EQ(program.eval("splashscreen", "document.getElementById('btn-retry').click(); return true"), true);
    EXPECT_TRUE(wait_until([&] { return server.hits("/app") > requested; }, bounds().page))
        << "the retry reached the shell";
    EXPECT_TRUE(program.eval_until("splashscreen", "return document.getElementById('loading-text').textContent",
                                   "Nouvelle tentative de connexion…"));
    // The retry put the page in its loading state, where the user has no button; the call
    // behind "Quitter" is the one to answer.
    (void)program.eval("splashscreen", "document.getElementById('btn-quit').click(); return true");
    EXPECT_EQ(program.wait_exit(bounds().exit), 0);
}

TEST(EngineProcess, AViewWhoseProcessKeepsEndingGetsTheErrorPageToRetryOrQuit) {
    ApplicationPage page;
    Program& program = page.program();
    ASSERT_TRUE(page.shown());
    // Three ends count within the minute however slowly a loaded machine brings the view back.
    ASSERT_EQ(program.probe({{"op", "stop_recovery_clock"}}), json({{"ok", true}}));
    // The error page's calls are the shell's own pages', never the application's.
    EXPECT_EQ(page.call("plugin:recovery|retry", "{}"), rejected("Command plugin:recovery|retry not allowed by ACL"));

    // Each reload asks for the page before its process is ended again.
    auto end_three_times = [&](std::size_t requested) {
        std::vector<pid_t> ended;
        for (std::size_t i = 0; i < 3; ++i) {
            ended.push_back(end_web_process(program, "main"));
            if (i < 2) {
                EXPECT_TRUE(wait_until([&] { return page.server().hits("/app") == requested + i + 1; }, bounds().load));
            }
        }
        return ended;
    };
    const std::vector<pid_t> ended = end_three_times(1);
    ASSERT_EQ(std::count(ended.begin(), ended.end(), 0), 0);
    EXPECT_TRUE(program.eval_until("main", "return location.href",
                                   "quorvel://localhost/__shell/view-stopped.html?reason=crashed", bounds().load));
    EXPECT_TRUE(program.eval_until("main", kVisibleLines, kErrorPageLines));
    EXPECT_EQ(program.eval("main", "return window.__quorvelProbeViolations || []"), json::array())
        << "its style and script run under the policy it is served with";
    EXPECT_EQ(page.server().hits("/app"), 3u) << "the start and two reloads, then no more";
    const std::string log = program.error_output();
    EXPECT_NE(log.find(ended_line("main", ended[1]) + "reloading " + app_address(page.server())), std::string::npos);
    EXPECT_NE(log.find(ended_line("main", ended[2]) + "it ended 3 times within a minute, showing the error page"),
              std::string::npos)
        << log;

    // "Réessayer" brings the application back, with a count started afresh.
    ASSERT_EQ(page.eval("document.getElementById('btn-retry').click(); return true"), true);
    EXPECT_TRUE(wait_until([&] { return page.server().hits("/app") == 4; }, bounds().page));
    EXPECT_TRUE(program.eval_until("main", "return document.title", "Quorvel app"));
    for (pid_t pid : end_three_times(4)) ASSERT_NE(pid, 0);
    EXPECT_TRUE(program.eval_until("main", kVisibleLines, kErrorPageLines, bounds().load));
    EXPECT_EQ(page.server().hits("/app"), 6u);

    // "Quitter" ends the program as the splash's own button does.
    (void)page.eval("document.getElementById('btn-quit').click(); return true");
    EXPECT_EQ(program.wait_exit(bounds().exit), 0);
}

}  // namespace
}  // namespace quorvel::e2e
