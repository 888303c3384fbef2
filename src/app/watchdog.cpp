/*
 * Builds and sends the splash page's status events, and runs the timers that report a slow load.
 * Each status sent through emit_splash_loading or emit_splash_error also updates the shared
 * splash-error record under its mutex. A loading status clears the record and an error status
 * stores it, so resend_splash_error can repeat the latest error. spawn_load_watchdog hands a
 * heap-allocated job to a detached thread, which sleeps for the timeout and then checks the
 * page-load record's flag.
 */
#include "app/watchdog.h"

#include <pthread.h>

#include <thread>

#include "base/os_error.h"
#include "base/start_up.h"
#include "context/windows.h"

namespace quorvel::app {

nlohmann::json splash_loading_status(std::string_view message) {
    nlohmann::json status = nlohmann::json::object();
    status["state"] = "loading";
    status["title"] = "Chargement en cours";
    status["message"] = std::string(message);
    return status;
}

nlohmann::json splash_error_status(std::string_view kind, std::string_view message, std::string_view detail) {
    nlohmann::json status = nlohmann::json::object();
    status["state"] = "error";
    status["kind"] = std::string(kind);
    status["message"] = std::string(message);
    status["detail"] = std::string(detail);
    return status;
}

namespace {

// From the main thread and from watchdogs alike.
void record_splash_error(const shell::App& app, std::optional<nlohmann::json> status) {
    auto* record = app.try_state<SplashErrorHandle>();
    // Until setup_app has managed the record, there is nothing to update, and the status is sent
    // without being remembered.
    if (!record) return;
    std::lock_guard lock((*record)->mutex);
    (*record)->status = std::move(status);
}

}  // namespace

void emit_splash_loading(const shell::Window& window, std::string_view message) {
    record_splash_error(window.app(), std::nullopt);
    (void)window.emit(kSplashStatusEvent, splash_loading_status(message));
}

void emit_splash_error(const shell::Window& window, std::string_view kind, std::string_view message,
                       std::string_view detail) {
    nlohmann::json status = splash_error_status(kind, message, detail);
    record_splash_error(window.app(), status);
    (void)window.emit(kSplashStatusEvent, status);
}

void resend_splash_error(const shell::App& app) {
    auto* record = app.try_state<SplashErrorHandle>();
    if (!record) return;
    std::optional<nlohmann::json> status;
    {
        std::lock_guard lock((*record)->mutex);
        // The status is copied out so that the lock is released before the emit below, which runs
        // unlocked.
        status = (*record)->status;
    }
    if (!status) return;
    if (auto splash = app.get_window(context::kSplashLabel)) (void)splash->emit(kSplashStatusEvent, *status);
}

namespace {

struct WatchdogJob {
    shell::App app;
    PageLoadHandle state;
};

void* watchdog_main(void* data) {
    // Taking ownership here frees the job when the thread body returns; spawn_load_watchdog
    // deletes the job itself only when the thread never started.
    std::unique_ptr<WatchdogJob> job(static_cast<WatchdogJob*>(data));
    splash_load_watchdog(std::move(job->app), std::move(job->state));
    return nullptr;
}

}  // namespace

void spawn_load_watchdog(shell::App app, PageLoadHandle state) {
    auto* job = new WatchdogJob{std::move(app), std::move(state)};
    pthread_t thread;
    // Default attributes: the platform's stack size, no name.
    if (int error = pthread_create(&thread, nullptr, watchdog_main, job); error != 0) {
        delete job;
        base::stop_start_up("failed to spawn thread", base::os_error_text(error));
    }
    // A detached thread needs no join; its job holds the app and the page-load handle until the
    // thread ends.
    pthread_detach(thread);
}

void splash_load_watchdog(shell::App app, PageLoadHandle state) {
    std::this_thread::sleep_for(kSplashLoadTimeout);
    report_slow_load(app, *state);
}

void report_slow_load(const shell::App& app, const PageLoadState& state) {
    if (state.loaded.load()) return;
    auto splash = app.get_window(context::kSplashLabel);
    if (!splash) return;
    const std::string detail =
        "Impossible de joindre " + state.url + ". Vérifiez votre connexion internet ou que le serveur est démarré.";
    emit_splash_error(*splash, "timeout", "Connexion trop lente", detail);
}

}  // namespace quorvel::app
