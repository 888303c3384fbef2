/*
 * Decides, per view, whether a view whose web process ended is reloaded, shown the shell's error
 * page, or has its window closed, and serves the error page's retry and quit calls. committed
 * records the last real address, process_ended counts recent ends, and retry resets the stopped
 * state that handle_recovery_command checks first. Entries in views_ are created on first commit
 * or end.
 */
#include "shell/view_recovery.h"

#include "shell/app_core.h"
#include "shell/invoke.h"
#include "shell/own_origin.h"

namespace quorvel::shell {

std::string_view reason_word(ProcessEndReason reason) {
    switch (reason) {
        case ProcessEndReason::crashed: return "crashed";
        case ProcessEndReason::exceeded_memory_limit: return "memory-limit";
        case ProcessEndReason::terminated_on_request: return "terminated";
    }
    return "crashed";
}

std::string view_stopped_address(ProcessEndReason reason) {
    return std::string(kOwnOrigin) + std::string(kViewStoppedPath) + "?reason=" + std::string(reason_word(reason));
}

namespace {

bool is_view_stopped_page(const url::Url& address) {
    return address.scheme() == kOwnScheme && address.host() == kOwnHost && address.path() == kViewStoppedPath;
}

}  // namespace

void ViewRecovery::committed(const std::string& view, const url::Url& address) {
    // The error page is where the view went instead of its page, not a page to come back to.
    if (is_view_stopped_page(address)) return;
    // Committing any real page clears stopped, so the view counts as shown again.
    View& entry = views_[view];
    entry.shown = address.str();
    entry.stopped = false;
}

Recovery ViewRecovery::process_ended(const std::string& view, bool opened_by_page, ProcessEnd end,
                                     std::string_view configured) {
    // A window a page opened holds what that page made of it, which a reload would not
    // bring back; the page that opened it can open it again.
    if (opened_by_page) {
        views_.erase(view);
        return {Recovery::Step::close_window, {}};
    }
    View& entry = views_[view];
    const Clock::time_point now = now_();
    while (!entry.ends.empty() && now - entry.ends.front() >= kEndsWindow) entry.ends.pop_front();
    entry.ends.push_back(now);
    if (entry.ends.size() > kEndsBeforeStopping) entry.ends.pop_front();
    // Once a view is stopped, every later end shows the error page again until retry or a new
    // commit clears the flag.
    if (entry.stopped || entry.ends.size() >= kEndsBeforeStopping) {
        entry.stopped = true;
        return {Recovery::Step::show_error_page, view_stopped_address(end.reason)};
    }
    return {Recovery::Step::reload, entry.shown.empty() ? std::string(configured) : entry.shown};
}

bool ViewRecovery::stopped(const std::string& view) const {
    auto found = views_.find(view);
    return found != views_.end() && found->second.stopped;
}

std::optional<std::string> ViewRecovery::retry(const std::string& view, std::string_view configured) {
    auto found = views_.find(view);
    if (found == views_.end() || !found->second.stopped) return std::nullopt;
    View& entry = found->second;
    entry.stopped = false;
    // Clearing the ends gives the view three fresh ends before it stops again.
    entry.ends.clear();
    return entry.shown.empty() ? std::string(configured) : entry.shown;
}

std::string process_end_line(std::string_view view, const ProcessEnd& end, const Recovery& recovery) {
    std::string line =
        "the web process of \"" + std::string(view) + "\" ended: " + std::string(reason_word(end.reason));
    if (end.pid != 0) line += " (pid " + std::to_string(end.pid) + ")";
    line += "; ";
    switch (recovery.step) {
        case Recovery::Step::reload: line += "reloading " + recovery.address; break;
        case Recovery::Step::show_error_page:
            line += "it ended " + std::to_string(ViewRecovery::kEndsBeforeStopping) +
                    " times within a minute, showing the error page";
            break;
        case Recovery::Step::close_window: line += "closing its window"; break;
    }
    return line;
}

bool handle_recovery_command(AppCore& core, Invoke& call) {
    constexpr std::string_view kPrefix = "plugin:recovery|";
    if (!call.command.starts_with(kPrefix)) return false;
    const std::string_view name = std::string_view(call.command).substr(kPrefix.size());
    // False lets other handlers take commands that do not belong to this module.
    if (name != "retry" && name != "quit") return false;
    // The grants admit the shell's own pages; of those, only the error page has a view
    // that these calls are about.
    const std::string& view = call.source.webview;
    if (!core.recovery().stopped(view)) {
        call.resolver.reject("the view shows no error page");
        return true;
    }
    if (name == "quit") {
        call.app.exit(0);  // once this answer is handed over
        call.resolver.resolve_json("null");
        return true;
    }
    // stopped was checked above, so retry returns an address here; it clears the flag and the
    // count before navigation is tried.
    auto address = core.recovery().retry(view, core.configured_address(view));
    auto url = url::Url::parse(address.value_or(""));
    if (!url) {
        call.resolver.reject(url.error());
        return true;
    }
    if (auto navigated = core.backend().navigate(view, *url); !navigated) {
        call.resolver.reject(navigated.error());
        return true;
    }
    call.resolver.resolve_json("null");
    return true;
}

}  // namespace quorvel::shell
