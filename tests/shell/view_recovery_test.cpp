// What becomes of a web view whose engine process ended, over a backend without an engine
// and a clock the test moves.
#include "shell/view_recovery.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace quorvel::shell {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::FakeShell;
using Step = Recovery::Step;

// Grants retry, quit and listen to both program windows from a local origin, with one CommandGrant
// per window and key; each Glob is built from a plain label, so compile succeeds and value() is
// used directly.
std::shared_ptr<const Authority> recovery_authority() {
    ResolvedGrants grants;
    for (const char* key : {"plugin:recovery|retry", "plugin:recovery|quit", "plugin:event|listen"})
        for (const char* window : {"main", "splashscreen"})
            grants.allowed[key].push_back(
                CommandGrant{LocalOrigin{}, {url::Glob::compile(window).value()}, {}, std::nullopt});
    return std::make_shared<const Authority>(ManifestTable{}, std::move(grants));
}

// The program's two windows, a clock at the test's hand, and the views' page loads and
// process ends as the backend reports them.
struct Views {
    // The recovery's clock reads this->now, so tests move time by assigning now; a copied or moved
    // Views would still read the old object's field.
    Views() {
        shell.create_windows();
        shell.core->recovery() = ViewRecovery([this] { return now; });
    }

    // Reports a Started page load; the tests treat the last one as the address a crashed view
    // reloads, so two commits leave the later one in force.
    void committed(const std::string& view, const std::string& address) {
        shell.core->page_load(view, PageLoadEvent{PageLoadKind::Started, url::Url::parse(address).value()});
    }
    // Reports a crash with a fixed code and returns the core's decision for that view.
    Recovery ended(const std::string& view, bool opened_by_page = false) {
        return shell.core->web_process_ended(view, opened_by_page, ProcessEnd{ProcessEndReason::crashed, 4242});
    }
    // Sends the command with the body "{}" from the given view, which serves as both labels, in
    // frame 1 and document 1; the returned Answer is filled when the resolver runs.
    std::shared_ptr<Answer> call(const std::string& command, const std::string& view) {
        auto answer = std::make_shared<Answer>();
        shell.core->handle_call(command, std::string("{}"), CallSource{view, view, LocalPage{}, FrameRef{1, 1}},
                                testing::recording_resolver(answer));
        return answer;
    }

    FakeShell shell{testing::program_windows(), Hooks{}, recovery_authority()};
    ViewRecovery::Clock::time_point now{};
};

const std::string kErrorPage = view_stopped_address(ProcessEndReason::crashed);

// The third end within a minute of the first shows the error page. At 0s, 30s and 60s the first
// end is exactly 60s old and no longer counts, so the third is a reload. At 0s, 100s, 101s and
// 102s the old end has lapsed and 100s to 102s make three. Once the view shows the error page,
// even an end 300s later keeps it there.
TEST(ViewRecovery, AViewComesBackUntilItsProcessEndsThreeTimesWithinAMinute) {
    struct Case {
        const char* what;
        std::vector<std::chrono::seconds> ends;  // since the first
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"three in quick succession", {0s, 1s, 2s}, {Step::reload, Step::reload, Step::show_error_page}},
        {"the third just within the minute", {0s, 30s, 59s}, {Step::reload, Step::reload, Step::show_error_page}},
        {"the first a minute old by the third", {0s, 30s, 60s}, {Step::reload, Step::reload, Step::reload}},
        {"one a minute", {0s, 61s, 122s, 183s}, {Step::reload, Step::reload, Step::reload, Step::reload}},
        {"three close together after an old one",
         {0s, 100s, 101s, 102s},
         {Step::reload, Step::reload, Step::reload, Step::show_error_page}},
        {"a view on its error page stays there",
         {0s, 1s, 2s, 300s},
         {Step::reload, Step::reload, Step::show_error_page, Step::show_error_page}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Views views;
        views.committed("main", "https://app.quorvel.com/app/sales");
        // Every offset in a case is added to this starting point.
        const auto start = views.now;
        std::vector<Step> steps;
        for (auto at : c.ends) {
            views.now = start + at;
            const Recovery recovery = views.ended("main");
            steps.push_back(recovery.step);
            // A reload goes back to the committed address; the error-page step carries kErrorPage.
            EXPECT_EQ(recovery.address,
                      recovery.step == Step::reload ? "https://app.quorvel.com/app/sales" : kErrorPage);
            // The error page the view then loads is no page to come back to.
            if (recovery.step == Step::show_error_page) views.committed("main", recovery.address);
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// The clock never moves, so every end here falls within one minute. Main ends at 160, 164 and 167,
// its third end, which gives the error page. The splash ends only at 161 and 166, so it still
// reloads.
TEST(ViewRecovery, AViewReloadsWhatItShowedOrElseItsConfiguredPage) {
    Views views;
    EXPECT_EQ(views.ended("main").address, views.shell.core->configured_address("main"));
    EXPECT_EQ(views.ended("splashscreen").address, "quorvel://localhost/splash.html");
    views.committed("main", "https://app.quorvel.com/");
    views.committed("main", "https://app.quorvel.com/app?shop=2");
    EXPECT_EQ(views.ended("main").address, "https://app.quorvel.com/app?shop=2");
    // Each view keeps its own count: the splash's two ends above and below are not main's.
    EXPECT_EQ(views.ended("splashscreen").step, Step::reload);
    EXPECT_EQ(views.ended("main").step, Step::show_error_page);
}

// An opened_by_page view is closed whether or not it had committed a page; these labels are not
// among the created windows.
TEST(ViewRecovery, AWindowAPageOpenedIsClosed) {
    Views views;
    EXPECT_EQ(views.ended("popup-1", /*opened_by_page=*/true).step, Step::close_window);
    views.committed("popup-2", "https://app.quorvel.com/app/receipt");
    EXPECT_EQ(views.ended("popup-2", /*opened_by_page=*/true).step, Step::close_window);
}

// The next process numbers its frames and documents afresh, so a listener of the old one
// would run whatever callback of a new document happens to carry its numbers.
TEST(ViewRecovery, TheListenersOfTheEndedProcessGoWithIt) {
    // Both views listen with handler 3. After main's process ends, the emit reaches only the
    // splash, and the callback text begins with the view label, as FakeBackend formats it.
    Views views;
    for (const char* view : {"main", "splashscreen"})
        views.shell.core->handle_call("plugin:event|listen", std::string(R"({"event":"splash-status","handler":3})"),
                                      CallSource{view, view, LocalPage{}, FrameRef{1, 1}},
                                      testing::recording_resolver(std::make_shared<Answer>()));
    (void)views.ended("main");
    ASSERT_TRUE(views.shell.app.emit("splash-status", nullptr));
    ASSERT_EQ(views.shell.backend->callbacks.size(), 1u);
    EXPECT_TRUE(views.shell.backend->callbacks[0].starts_with("splashscreen ")) << views.shell.backend->callbacks[0];
}

// Without an error page showing, retry and quit both answer with the same message, and quit posts
// no exit.
TEST(ViewRecovery, TheErrorPageRetriesWithAFreshCountOrQuits) {
    Views views;
    const char kNoErrorPage[] = R"("the view shows no error page")";
    EXPECT_EQ(views.call("plugin:recovery|retry", "main")->json, kNoErrorPage);
    EXPECT_EQ(views.call("plugin:recovery|quit", "main")->json, kNoErrorPage);
    views.shell.backend->run_posted();
    EXPECT_FALSE(views.shell.backend->exit_code);

    // Three ends at the same instant give the error page; committing its address makes main show
    // it.
    views.committed("main", "https://app.quorvel.com/app/sales");
    for (int i = 0; i < 3; ++i) (void)views.ended("main");
    views.committed("main", kErrorPage);
    // Only main shows the error page, so a retry from the splash is still refused.
    EXPECT_EQ(views.call("plugin:recovery|retry", "splashscreen")->json, kNoErrorPage) << "main's, not the splash's";

    // Retry navigates main back to the page it showed before the error page, answers null, and
    // resets the count, so the next ends give reload, reload, error page.
    auto retried = views.call("plugin:recovery|retry", "main");
    EXPECT_TRUE(retried->ok);
    EXPECT_EQ(retried->json, "null");
    EXPECT_EQ(views.shell.backend->log, std::vector<std::string>{"navigate main https://app.quorvel.com/app/sales"});
    EXPECT_EQ(views.ended("main").step, Step::reload) << "counting afresh";
    EXPECT_EQ(views.ended("main").step, Step::reload);
    EXPECT_EQ(views.ended("main").step, Step::show_error_page);

    // Quit answers at once, but the exit is posted and only takes effect when run_posted runs it.
    auto quit = views.call("plugin:recovery|quit", "main");
    EXPECT_EQ(quit->json, "null");
    EXPECT_FALSE(views.shell.backend->exit_code) << "only once the answer is handed over";
    views.shell.backend->run_posted();
    EXPECT_EQ(views.shell.backend->exit_code, 0);
}

}  // namespace
}  // namespace quorvel::shell
