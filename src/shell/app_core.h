// The shared machinery behind App handles, driven by an engine backend. Backends and
// tests use it; the program only sees App, Window and Invoke.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <variant>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/builder.h"
#include "shell/config.h"
#include "shell/events.h"
#include "shell/invoke.h"
#include "shell/view_recovery.h"

namespace quorvel::shell {

// A call's arguments as they arrive: JSON text, the same with byte arrays beside it, or
// raw bytes.
struct CallText {
    std::string json;
    std::vector<CallAttachment> attachments;  // in the order of their arrays
};
using CallPayload = std::variant<std::string, Bytes, CallText>;

class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    AppCore(GeneratedContext context, Hooks hooks, std::unique_ptr<Backend> backend);

    App handle() { return App(shared_from_this()); }
    Backend& backend() { return *backend_; }
    const GeneratedContext& context() const { return context_; }

    // Main thread, once, on the event loop's first turn: the configured windows the
    // configuration asks to create, in its order (the splash window exists before the main
    // window), then the setup step. The first failure ends it.
    Outcome start();
    // The configured windows alone, as start() creates them.
    Outcome create_configured_windows();
    // Main thread: a window went, and its web view with it. The application ends (code 0)
    // with its last window, once the current callback has returned.
    void window_closed(const std::string& label);

    // Window registry.
    void window_created(const std::string& label);
    void window_destroyed(const std::string& label);
    bool has_window(std::string_view label) const;
    std::size_t window_count() const;

    bool manage(std::type_index type, std::shared_ptr<void> value);
    void* state(std::type_index type) const;

    // Main thread: the asset provider's setup step, then the setup hook, once.
    Outcome run_setup();
    // Main thread: one page-load event of a web view.
    void page_load(const std::string& webview, const PageLoadEvent& event);
    // Main thread: one page call. Checked against the grants before anything runs.
    void handle_call(std::string command, CallPayload payload, CallSource source, InvokeResolver resolver);
    // Test builds hook in here to see every page call and its answer: the resolver it
    // returns answers the call instead. The shipped program sets nothing.
    using CallObserver =
        std::function<InvokeResolver(const std::string& command, const CallSource& source, InvokeResolver resolver)>;
    static CallObserver& call_observer();
    // Main thread: a document of a web view was replaced or the web view went away.
    void document_replaced(const std::string& webview, const FrameRef& frame);
    void frame_gone(const std::string& webview, std::uint64_t frame);
    void webview_gone(const std::string& webview);

    // Main thread: the pages' event listeners.
    EventRegistry& events() { return events_; }

    // Main thread: the engine process behind a web view ended, and with it the view's
    // documents and their listeners. Writes one line on standard error; the backend then
    // does what the answer says.
    Recovery web_process_ended(const std::string& webview, bool opened_by_page, const ProcessEnd& end);
    // Main thread: how views whose process ended come back.
    ViewRecovery& recovery() { return recovery_; }
    // The address a configured window loads at creation; "" for any other label.
    std::string configured_address(std::string_view label) const;

    // Any thread: an event to the listening pages (all, or those of one web view).
    Outcome emit(std::optional<std::string> target, std::string_view event, std::string payload_json);

private:
    void dispatch_call(Invoke call);

    GeneratedContext context_;
    Hooks hooks_;
    std::unique_ptr<Backend> backend_;
    EventRegistry events_;   // main thread only
    ViewRecovery recovery_;  // main thread only

    mutable std::mutex windows_mutex_;
    std::set<std::string, std::less<>> windows_;

    mutable std::mutex state_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> state_;

    bool setup_done_ = false;
};

// Texts of the calls the shell answers itself (the refusal by the grants, which the web
// process shares, is not_allowed_text in call_limits.h).
std::string not_found_text(std::string_view command);

}  // namespace quorvel::shell
