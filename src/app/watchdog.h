// The "splash-status" events, and the watchdog that reports a load taking too long.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page_load.h"
#include "shell/app.h"

namespace quorvel::app {

inline constexpr std::string_view kSplashStatusEvent = "splash-status";
inline constexpr std::chrono::seconds kSplashLoadTimeout{25};

// The two payload forms; their keys are written in ascending byte order.
nlohmann::json splash_loading_status(std::string_view message);
nlohmann::json splash_error_status(std::string_view kind, std::string_view message, std::string_view detail);

// Send through the window to every web view; the outcome is not looked at.
void emit_splash_loading(const shell::Window& window, std::string_view message);
void emit_splash_error(const shell::Window& window, std::string_view kind, std::string_view message,
                       std::string_view detail);

// The last error status sent to the splash page, until a loading status follows it. A
// splash page that starts again because its web process ended shows its default loading
// texts, without the buttons the error gave it; it asks get_splash_info as it starts, once
// it listens, and is then sent the error again. Kept in the managed state from setup on.
struct SplashErrorRecord {
    std::mutex mutex;
    std::optional<nlohmann::json> status;
};
using SplashErrorHandle = std::shared_ptr<SplashErrorRecord>;

// Sends the recorded error status again, when there is one and the splash window exists.
void resend_splash_error(const shell::App& app);

// Starts one detached watchdog; the program stops if the thread cannot be started.
void spawn_load_watchdog(shell::App app, PageLoadHandle state);
// The watchdog's body: the wait, then report_slow_load.
void splash_load_watchdog(shell::App app, PageLoadHandle state);
// After the wait: the timeout status, unless the load is done or the splash is gone.
void report_slow_load(const shell::App& app, const PageLoadState& state);

}  // namespace quorvel::app
