/*
 * Builds an engine-less shell by handing a FakeBackend to a real AppCore and pointing the backend
 * back at the core, so a window close reaches the core before it is logged. Posted tasks wait in
 * the backend's queue until a test calls run_posted, which is how tests observe work the core
 * defers. recording_resolver and make_call route a page call's answer into an Answer the test
 * reads.
 */
#include "support/fake_shell.h"

#include "context/build_settings.h"
#include "context/windows.h"

namespace quorvel::testing {

Outcome FakeBackend::close_window(const std::string& label) {
    // core stays null until FakeShell sets it, and a close before then is only logged.
    if (core) core->window_closed(label);
    return record("close " + label);
}

// The lock is held only to take one task and is released before the task runs, because a task may
// post, and post takes the same non-recursive mutex. The loop checks again each time, so tasks
// posted by tasks run in the same call.
void FakeBackend::run_posted() {
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

std::vector<shell::WindowSettings> program_windows() {
    return context::window_definitions(context::production_origin()).value();
}

FakeShell::FakeShell(std::vector<shell::WindowSettings> windows, shell::Hooks hooks,
                     std::shared_ptr<const shell::Authority> authority)
    : backend(nullptr), app(nullptr) {
    shell::GeneratedContext context;
    context.configuration.windows = std::move(windows);
    context.authority = std::move(authority);
    auto owned = std::make_unique<FakeBackend>();
    // The raw pointer is taken before owned is handed to the core.
    backend = owned.get();
    core = std::make_shared<shell::AppCore>(std::move(context), std::move(hooks), std::move(owned));
    // The core exists only after its constructor returns, so the back pointer is set here.
    backend->core = core.get();
    app = core->handle();
}

// The result is discarded; start_test calls core->start itself to check failures.
void FakeShell::create_windows() { (void)core->create_configured_windows(); }

shell::InvokeResolver recording_resolver(std::shared_ptr<Answer> answer) {
    // The lambda holds a shared_ptr, so the Answer lives as long as the resolver, even after the
    // caller drops its copy.
    return shell::InvokeResolver([answer](bool ok, std::string json) {
        answer->settled = true;
        answer->ok = ok;
        answer->json = std::move(json);
    });
}

shell::Invoke make_call(const shell::App& app, std::string command, shell::InvokeBody body,
                        std::shared_ptr<Answer> answer, std::string window) {
    // The window label fills both label fields, with frame 1 and document 1.
    shell::CallSource source{window, window, shell::LocalPage{}, shell::FrameRef{1, 1}};
    return shell::Invoke{
        std::move(command), std::move(body), std::move(source), app, recording_resolver(std::move(answer)), {}};
}

}  // namespace quorvel::testing
