// What the shell does when the engine process behind one of its web views ends: out of
// memory, an engine fault, or the engine's files updated under the running program. A
// till must not stay frozen on the last picture of its page until someone restarts it,
// so the view comes back with the page it showed; a view whose process keeps ending is
// given the shell's own page instead, from which the user can try again or quit.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace quorvel::shell {

class AppCore;
class Invoke;

// The shell's own page of a view that is no longer brought back, under the own origin.
// It is the shell's, not the front end's: no asset of the program can take its path.
inline constexpr std::string_view kViewStoppedPath = "/__shell/view-stopped.html";

// The page itself, compiled in from src/shell/pages/view_stopped.html.
std::string_view view_stopped_page();

// Why the engine says a web process ended.
enum class ProcessEndReason { crashed, exceeded_memory_limit, terminated_on_request };

// The engine's reason in a word or two, for the log line and the error page's address.
std::string_view reason_word(ProcessEndReason reason);

struct ProcessEnd {
    ProcessEndReason reason = ProcessEndReason::crashed;
    std::uint64_t pid = 0;  // 0: not known
};

// What becomes of the view.
struct Recovery {
    enum class Step {
        reload,           // load `address` again: the document it showed, or its configured page
        show_error_page,  // load `address`, the shell's page for a view that keeps failing
        close_window,     // a window a page opened: it goes
    };
    Step step = Step::reload;
    std::string address;
};

// The address of the shell's page for a view whose process ended for this reason.
std::string view_stopped_address(ProcessEndReason reason);

// The bookkeeping of every view, on the main thread. Bounded: once a view's process has
// ended kEndsBeforeStopping times within kEndsWindow, the view is no longer reloaded, since
// a page that takes its process down each time would otherwise keep the engine busy
// restarting it for good.
class ViewRecovery {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kEndsBeforeStopping = 3;
    static constexpr Clock::duration kEndsWindow = std::chrono::minutes(1);

    explicit ViewRecovery(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}
    // The clock that dates the ends from then on; what was counted stays.
    void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

    // A view committed a document: what it shows, unless that is the shell's error page.
    void committed(const std::string& view, const url::Url& address);
    // The view's process ended. `configured` is the view's configured page, for a view that
    // never committed a document.
    Recovery process_ended(const std::string& view, bool opened_by_page, ProcessEnd end, std::string_view configured);
    // Whether the view was given the error page and has shown nothing else since.
    bool stopped(const std::string& view) const;
    // From the error page: what to load again, with the view's count started afresh;
    // nothing when the view shows no error page.
    std::optional<std::string> retry(const std::string& view, std::string_view configured);
    // The view went with its window.
    void forget(const std::string& view) { views_.erase(view); }

private:
    struct View {
        std::string shown;  // the address of the last document it committed, other than the error page
        std::deque<Clock::time_point> ends;
        bool stopped = false;
    };
    std::function<Clock::time_point()> now_;
    std::map<std::string, View, std::less<>> views_;
};

// The line written on standard error when a view's process ended, saying what becomes of it.
std::string process_end_line(std::string_view view, const ProcessEnd& end, const Recovery& recovery);

// Handles one "plugin:recovery|…" call: "retry" loads the view's page again and starts its
// count afresh, "quit" ends the application with code 0. Both only from a view that shows
// the error page. False when the command is none of the module's.
bool handle_recovery_command(AppCore& core, Invoke& call);

}  // namespace quorvel::shell
