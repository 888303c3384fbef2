/*
 * Runs once at setup: it works out the target address, registers an empty splash-error record,
 * sends the splash its first loading status, and starts the first watchdog before the page-load
 * record itself is stored.
 */
#include "app/page_load.h"
#include "app/run.h"
#include "app/splash_commands.h"
#include "app/watchdog.h"
#include "context/windows.h"

namespace quorvel::app {

Outcome setup_hook(shell::App& app) {
    setup_app(app);
    return {};
}

void setup_app(const shell::App& app) {
    std::string target = resolve_target_url(app);
    auto state = std::make_shared<PageLoadState>(std::move(target));
    (void)app.manage<SplashErrorHandle>(std::make_shared<SplashErrorRecord>());
    if (auto splash = app.get_window(context::kSplashLabel)) emit_splash_loading(*splash, "Connexion à Quorvel…");
    spawn_load_watchdog(app, state);
    // Page-load events before this point found no record and were dropped.
    (void)app.manage<PageLoadHandle>(std::move(state));
}

}  // namespace quorvel::app
