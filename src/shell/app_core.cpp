/*
 * AppCore is the shared state behind every App and Window handle. It holds the live window labels,
 * the state stored by type, the event listeners and the recovery records. A page call goes through
 * handle_call: observer, name length, grants, payload parsing, then dispatch_call, which routes
 * the call by its prefix. Events and window operations run on the main thread, directly when
 * called there and posted to the backend otherwise. start creates the configured windows before it
 * runs setup, so setup already finds them through get_window.
 */
#include "shell/app_core.h"

#include <cstdio>

#include "shell/call_limits.h"

namespace quorvel::shell {

std::string not_found_text(std::string_view command) { return "Command " + quoted_command(command) + " not found"; }

AppCore::AppCore(GeneratedContext context, Hooks hooks, std::unique_ptr<Backend> backend)
    : context_(std::move(context)), hooks_(std::move(hooks)), backend_(std::move(backend)) {}

Outcome AppCore::start() {
    if (auto created = create_configured_windows(); !created) return created;
    return run_setup();
}

Outcome AppCore::create_configured_windows() {
    for (const auto& window : context_.configuration.windows) {
        // Windows with create off are neither made nor registered, so get_window does not find
        // them until something calls window_created.
        if (!window.create) continue;
        // The first failure stops the loop; windows made before it stay created and registered.
        if (auto made = backend_->create_window(window); !made) return made;
        window_created(window.label);
    }
    return {};
}

void AppCore::window_closed(const std::string& label) {
    window_destroyed(label);
    webview_gone(label);
    recovery_.forget(label);
    // The count is read only when the posted task runs, so a window created in the meantime keeps
    // the application running.
    backend_->post([this] {
        // The windows the pages opened are no application windows: they have gone with
        // their owners by now.
        if (window_count() == 0) backend_->exit(0);
    });
}

void AppCore::window_created(const std::string& label) {
    // The label set is locked because get_window reads it from any thread.
    std::lock_guard lock(windows_mutex_);
    windows_.insert(label);
}

void AppCore::window_destroyed(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
}

bool AppCore::has_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    return windows_.find(label) != windows_.end();
}

std::size_t AppCore::window_count() const {
    std::lock_guard lock(windows_mutex_);
    return windows_.size();
}

bool AppCore::manage(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(state_mutex_);
    // emplace never overwrites: a second insert of the same type keeps the first value and returns
    // false.
    return state_.emplace(type, std::move(value)).second;
}

void* AppCore::state(std::type_index type) const {
    std::lock_guard lock(state_mutex_);
    auto found = state_.find(type);
    return found == state_.end() ? nullptr : found->second.get();
}

Outcome AppCore::run_setup() {
    if (setup_done_) return {};
    // The flag is set before the hooks run, so a setup that fails is not run again.
    setup_done_ = true;
    App app = handle();
    // The assets' setup runs before the program's own setup hook.
    if (context_.assets) context_.assets->setup(app);
    return hooks_.setup(app);
}

void AppCore::page_load(const std::string& webview, const PageLoadEvent& event) {
    // Only Started loads of registered windows are recorded for recovery; the hook still hears
    // every load.
    if (event.kind == PageLoadKind::Started && has_window(webview)) recovery_.committed(webview, event.url);
    hooks_.on_page_load(Webview{webview, handle()}, event);
}

AppCore::CallObserver& AppCore::call_observer() {
    // One observer for the whole process, shared by every core; while it is empty, calls pass
    // through unwrapped.
    static CallObserver observer;
    return observer;
}

void AppCore::handle_call(std::string command, CallPayload payload, CallSource source, InvokeResolver resolver) {
    // The observer wraps the resolver before any check, so it also sees calls that are refused
    // later.
    if (auto& observe = call_observer()) resolver = observe(command, source, std::move(resolver));
    // No grant has so long a name: refused before the grants copy it.
    if (command.size() > kMaxCommandNameBytes) return resolver.reject(not_allowed_text(command));
    // The grants decide before anything of the call is looked at or run.
    std::optional<std::vector<CommandGrant>> grants;
    // With no authority, grants stays empty and every call is refused.
    if (context_.authority)
        grants = context_.authority->resolve_access(command, source.window, source.webview, source.origin);
    if (!grants) return resolver.reject(not_allowed_text(command));

    InvokeBody body;
    if (auto* bytes = std::get_if<Bytes>(&payload)) {
        body = std::move(*bytes);
    } else {
        auto* text = std::get_if<std::string>(&payload);
        auto* with_arrays = std::get_if<CallText>(&payload);
        // The shell's own commands pass their values on as JSON (an event's payload), so
        // only the program's commands get byte arrays as binary values.
        auto parsed = parse_call_json(text ? *text : with_arrays->json,
                                      command.starts_with("plugin:") ? ByteArrays::as_arrays : ByteArrays::as_binary,
                                      with_arrays ? std::span(with_arrays->attachments) : std::span<CallAttachment>());
        // Malformed JSON rejects the call; nothing is dispatched.
        if (!parsed) return resolver.reject("invalid args for command `" + command + "`: " + parsed.error());
        body = std::move(parsed).value();
    }
    // The admitting grants travel with the call, so the handler can see which grants let it
    // through.
    dispatch_call(Invoke{std::move(command), std::move(body), std::move(source), handle(), std::move(resolver),
                         std::move(*grants)});
}

void AppCore::dispatch_call(Invoke call) {
    // The resolver and the command are copied before the call is moved into a handler, so a call
    // that no handler takes can still be rejected.
    InvokeResolver answer = call.resolver;
    const std::string command = call.command;
    // For example, "plugin:recovery|…" goes to the recovery commands, "plugin:event|listen" goes
    // to the event commands, and any name without the plugin prefix goes to the program's handler.
    bool handled = !command.starts_with("plugin:")           ? hooks_.invoke_handler(std::move(call))
                   : command.starts_with("plugin:recovery|") ? handle_recovery_command(*this, call)
                                                             : handle_event_command(*this, events_, call);
    if (!handled) answer.reject(not_found_text(command));
}

void AppCore::document_replaced(const std::string& webview, const FrameRef& frame) {
    events_.drop_stale(webview, frame);
}

void AppCore::frame_gone(const std::string& webview, std::uint64_t frame) { events_.drop_frame(webview, frame); }

void AppCore::webview_gone(const std::string& webview) { events_.drop_webview(webview); }

Recovery AppCore::web_process_ended(const std::string& webview, bool opened_by_page, const ProcessEnd& end) {
    // The next process numbers its frames and documents afresh: a listener left from the
    // old one could be taken for one of a new document's.
    webview_gone(webview);
    // Windows that are not configured get an empty configured address here.
    Recovery recovery = recovery_.process_ended(webview, opened_by_page, end, configured_address(webview));
    // One line per ended process goes to stderr, flushed at once.
    std::fprintf(stderr, "%s\n", process_end_line(webview, end, recovery).c_str());
    std::fflush(stderr);
    return recovery;
}

std::string AppCore::configured_address(std::string_view label) const {
    // The first configured window with this label wins.
    for (const auto& window : context_.configuration.windows)
        if (window.label == label) return window_page_address(window.url);
    return {};
}

Outcome AppCore::emit(std::optional<std::string> target, std::string_view event, std::string payload_json) {
    // A bad event name fails at once; nothing is queued.
    if (!valid_event_name(event)) return fail("invalid event name `" + std::string(event) + "`");
    // The lambda owns copies of everything it uses and shares ownership of the core, since it may
    // run after the caller's views and handles are gone. Listeners are matched when it runs, not
    // when emit is called.
    auto deliver = [self = shared_from_this(), target = std::move(target), event = std::string(event),
                    payload = std::move(payload_json)] {
        for (const auto& listener : self->events_.matching(event, target)) {
            // The payload is already JSON text and is spliced in unchanged; only the name is
            // escaped. For example, event "ready", id 3 and payload {"a":1} give
            // {"event":"ready","id":3,"payload":{"a":1}}.
            std::string argument = "{\"event\":" + nlohmann::json(event).dump() +
                                   ",\"id\":" + std::to_string(listener.id) + ",\"payload\":" + payload + "}";
            self->backend_->deliver_callback(listener.webview, listener.frame, listener.handler, argument);
        }
    };
    if (backend_->is_main_thread())
        deliver();
    else
        backend_->post(std::move(deliver));
    return {};
}

// App and Window, over the core.

std::optional<Window> App::get_window(std::string_view label) const {
    // The label is checked only now: the window may close later, and each Window operation checks
    // again.
    if (!core_->has_window(label)) return std::nullopt;
    return Window(*this, std::string(label));
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    return core_->manage(type, std::move(value));
}

void* App::state_erased(std::type_index type) const { return core_->state(type); }

Outcome App::emit(std::string_view event, const nlohmann::json& payload) const {
    return core_->emit(std::nullopt, event, payload.dump());
}

Outcome App::emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) const {
    return core_->emit(std::string(target), event, payload.dump());
}

Outcome App::run_on_main_thread(std::function<void()> task) const {
    if (core_->backend().is_main_thread())
        task();
    else
        core_->backend().post(std::move(task));
    return {};
}

void App::exit(int code) const {
    // Posted even on the main thread, so the current callback finishes first; the lambda keeps the
    // core alive.
    core_->backend().post([core = core_, code] { core->backend().exit(code); });
}

const Configuration& App::config() const { return core_->context().configuration; }

namespace {

using WindowOperation = std::function<Outcome(Backend&, const std::string&)>;

// Queued to the loop; carried out then if the window still exists.
void queue(const App& app, const std::string& label, WindowOperation op) {
    AppCore& core = app.core();
    // The reference to core stays valid because the copied App in keep holds the core. The result
    // of a queued operation is dropped.
    core.backend().post([&core, label, op = std::move(op), keep = app] {
        if (core.has_window(label)) (void)op(core.backend(), label);
    });
}

// At once on the main thread (when the window still exists), queued from elsewhere.
Outcome on_main(const App& app, const std::string& label, WindowOperation op) {
    AppCore& core = app.core();
    if (!core.backend().is_main_thread()) {
        queue(app, label, std::move(op));
        return {};
    }
    // On the main thread a missing window is an error. A queued operation on a missing window is
    // skipped, while its caller has already been told it succeeded.
    if (!core.has_window(label)) return fail("window not found");
    return op(core.backend(), label);
}

}  // namespace

Outcome Window::show() const { return on_main(app_, label_, &Backend::show_window); }

Outcome Window::set_focus() const { return on_main(app_, label_, &Backend::focus_window); }

Outcome Window::close() const {
    queue(app_, label_, &Backend::close_window);
    return {};
}

Outcome Window::navigate(const url::Url& url) const {
    // The URL is captured by value because the operation may run after the caller returns.
    return on_main(app_, label_,
                   [url](Backend& backend, const std::string& label) { return backend.navigate(label, url); });
}

}  // namespace quorvel::shell
