/*
 * Serves the splash page's requests: the address the main window should load, a fresh attempt at
 * loading it, and quitting. A retry works on the shared page-load record. It clears the record's
 * loaded flag, reports loading to the splash, navigates the main window and starts another
 * watchdog. That watchdog reports a timeout if the flag is still clear after its wait.
 */
#include "app/splash_commands.h"

#include "app/page_load.h"
#include "app/watchdog.h"
#include "context/windows.h"
#include "url/url.h"

namespace quorvel::app {

std::string resolve_target_url(const std::vector<shell::WindowSettings>& windows) {
    for (const auto& window : windows) {
        if (window.label != context::kMainLabel) continue;
        std::string text = shell::window_url_text(window.url);
        // starts_with("http") admits both http and https addresses, as well as any other text that
        // merely begins with those four letters.
        if (text.starts_with("http")) return text;
        break;  // only the first "main" decides
    }
    return std::string(kFallbackTargetUrl);
}

std::string resolve_target_url(const shell::App& app) { return resolve_target_url(app.config().windows); }

nlohmann::json get_splash_info(const shell::App& app) {
    nlohmann::json info = nlohmann::json::object();
    info["targetUrl"] = resolve_target_url(app);
    return info;
}

Outcome retry_app_load(const shell::App& app) {
    auto* state = app.try_state<PageLoadHandle>();
    if (!state) return fail("État de chargement indisponible");
    (*state)->loaded.exchange(false);
    auto main = app.get_window(context::kMainLabel);
    if (!main) return fail("Fenêtre principale introuvable");
    auto splash = app.get_window(context::kSplashLabel);
    if (!splash) return fail("Écran de chargement introuvable");
    emit_splash_loading(*splash, "Nouvelle tentative de connexion…");
    // The stored text is parsed again on every retry.
    auto target = url::Url::parse((*state)->url);
    if (!target) return std::move(target).take_error();
    if (auto navigated = main->navigate(*target); !navigated) return navigated;
    spawn_load_watchdog(app, *state);
    return {};
}

void close_app(const shell::App& app) { app.exit(0); }

}  // namespace quorvel::app
