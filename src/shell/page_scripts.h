// The scripts the shell injects into its pages before their own scripts run.
#pragma once

#include <string_view>

namespace quorvel::shell {

// Builds `window.__SHELL__` over the low-level `window.__SHELL_IPC__`.
std::string_view global_api_script();
// Adds `__SHELL__.log`, the logging plugin's page API.
std::string_view log_plugin_script();

}  // namespace quorvel::shell
