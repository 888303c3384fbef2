#include "app/page_load.h"

#include "context/build_settings.h"
#include "context/windows.h"

namespace quorvel::app {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

bool contains(std::string_view text, std::string_view word) {
    return !word.empty() && text.find(word) != std::string_view::npos;
}

}  // namespace

void handle_main_page_loaded(const shell::Webview& webview, const shell::PageLoadEvent& event) {
    // Cheap tests first: this runs for every event of every web view.
    if (webview.label != context::kMainLabel) return;
    if (event.kind != shell::PageLoadKind::Finished) return;
    // A navigation that committed no document has not loaded the application: the
    // splash stays, and the watchdog reports it as a slow load.
    if (event.failed) return;
    auto* state = webview.app.try_state<PageLoadHandle>();
    if (!state) return;
    const std::string& loaded = event.url.str();
    if (!is_accepted_app_url((*state)->url, loaded)) return;
    // On the main thread already, so the task runs within the post.
    (void)webview.app.run_on_main_thread(page_loaded_task(webview.app, *state));
}

bool is_accepted_app_url(std::string_view target, std::string_view loaded) {
    const std::string_view t = without_trailing_slashes(target);
    const std::string_view l = without_trailing_slashes(loaded);
    if (l == t) return true;
    if (l.size() > t.size() && l.starts_with(t) && l[t.size()] == '/') return true;
    // Plain substring tests over the whole text, in this order. The "//" before the host
    // is not a path: without skipping it, a host such as "app.quorvel.com" would make
    // every address of that host contain "/app", its root page included.
    const std::size_t authority = l.find("://");
    const std::string_view after_scheme = authority == std::string_view::npos ? l : l.substr(authority + 3);
    if (!contains(after_scheme, "/app")) return false;
    if (contains(l, "localhost")) return true;
    if (contains(l, context::production_host())) return true;
    return contains(l, "127.0.0.1");
}

std::function<void()> page_loaded_task(shell::App app, PageLoadHandle state) {
    return [app = std::move(app), state = std::move(state)] { finish_app_load(app, *state); };
}

void finish_app_load(const shell::App& app, PageLoadState& state) {
    state.loaded.exchange(true);
    auto main = app.get_window(context::kMainLabel);
    if (!main) return;
    auto splash = app.get_window(context::kSplashLabel);
    (void)main->show();
    (void)main->set_focus();
    if (splash) (void)splash->close();
}

}  // namespace quorvel::app
