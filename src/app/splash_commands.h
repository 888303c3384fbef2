// What the splash page can ask of the program: the target address, a new load, quit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/app.h"
#include "shell/config.h"

namespace quorvel::app {

inline constexpr std::string_view kFallbackTargetUrl = "http://localhost:3000/app";

// The address the main window loads: the first window labelled "main", when its page
// text begins with "http"; the fallback otherwise. Computed afresh on every call.
std::string resolve_target_url(const shell::App& app);
std::string resolve_target_url(const std::vector<shell::WindowSettings>& windows);

// {"targetUrl": …}
nlohmann::json get_splash_info(const shell::App& app);

// Clears the loaded flag, shows the loading status, navigates "main" to the target again
// and starts one more watchdog; or the reason it could not.
Outcome retry_app_load(const shell::App& app);

// Asks the event loop to end the process with exit code 0.
void close_app(const shell::App& app);

}  // namespace quorvel::app
