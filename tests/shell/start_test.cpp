// How the application starts and ends, over a backend without an engine.
#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace quorvel::shell {
namespace {

using testing::FakeShell;

// Builds the settings of one configured window; create defaults to true, so passing false gives a
// window the start must skip.
WindowSettings window(const char* label, bool create = true) {
    WindowSettings settings;
    settings.label = label;
    settings.create = create;
    return settings;
}

// A shell whose first two hooks do nothing and whose third, given the App, records which of three
// labels already exist as windows when it runs, so a test can tell what was made before that hook.
struct Start {
    std::vector<std::string> seen_by_setup;  // the windows the setup hook finds
    FakeShell shell;

    // seen_by_setup is declared before shell, so it is already built when shell, whose hook
    // captures this, is constructed.
    explicit Start(std::vector<WindowSettings> windows)
        : shell(std::move(windows), Hooks{
                                        [](const Webview&, const PageLoadEvent&) {},
                                        [](Invoke) { return false; },
                                        [this](App& app) {
                                            for (const char* label : {"splashscreen", "main", "later"})
                                                if (app.get_window(label)) seen_by_setup.push_back(label);
                                            return Outcome{};
                                        },
                                    }) {}
};

TEST(Start, CreatesTheConfiguredWindowsInOrderThenRunsTheSetup) {
    // "later" has create set to false, so the expected list shows both the configured order and
    // the skipped window.
    Start start({window("splashscreen"), window("later", false), window("main")});
    ASSERT_TRUE(start.shell.core->start());
    EXPECT_EQ(start.shell.backend->created, (std::vector<std::string>{"splashscreen", "main"}));
    EXPECT_EQ(start.seen_by_setup, (std::vector<std::string>{"splashscreen", "main"}));
    EXPECT_FALSE(start.shell.app.get_window("later")) << "not to be created";
}

TEST(Start, AWindowThatCannotBeMadeEndsItBeforeTheSetup) {
    Start start({window("splashscreen"), window("main"), window("later")});
    // Refusing the second of three windows leaves only the first in created: "later" never
    // appears, so creation stops at the first failure and the setup hook never runs.
    start.shell.backend->refused_window = "main";
    auto started = start.shell.core->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "cannot create main");
    EXPECT_EQ(start.shell.backend->created, (std::vector<std::string>{"splashscreen"}));
    EXPECT_TRUE(start.seen_by_setup.empty()) << "no setup";
}

TEST(End, TheApplicationEndsWithItsLastWindow) {
    FakeShell shell;
    shell.create_windows();
    ASSERT_TRUE(shell.app.get_window("splashscreen")->close());
    // The backend only queues posted work, so any exit the close posted has happened by the time
    // exit_code is checked.
    shell.backend->run_posted();
    EXPECT_FALSE(shell.backend->exit_code) << "the main window is still there";
    EXPECT_FALSE(shell.app.get_window("splashscreen"));

    ASSERT_TRUE(shell.app.get_window("main")->close());
    shell.backend->run_posted();
    EXPECT_EQ(shell.backend->exit_code, 0);
}

}  // namespace
}  // namespace quorvel::shell
