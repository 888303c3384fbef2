// Test builds only: the real window shell, the real GTK backend and the program's real
// context, with what the end-to-end tests of the splash page need and the shipped program
// must never have:
// - "/tampered.html": splash.html with one whitespace character of its inline script
//   changed, registered with the splash page's own hashes, in the hidden window "tampered";
// - "/unnonced.html": one nonced and one un-nonced style element, in the hidden window
//   "unnonced";
// - get_splash_info and retry_app_load answered by the test's own server: GET
//   <production origin>/<command>; status 200 resolves the call with the body (a JSON
//   text), any other status rejects it with the body. A held answer keeps the call pending.
// - a page script run before each page's own: navigator.onLine is false, and policy
//   violations are recorded in window.__violations (their effective directives).
// Every other command goes to the program's own dispatcher. There is no setup hook, so no
// loading status and no load watchdog: the splash page shows only what the test sends.
#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "context/build_settings.h"
#include "context/context.h"
#include "shell/builder.h"
#include "shell/served_page.h"

namespace quorvel::test_shell {
namespace {

constexpr std::string_view kSplashPath = "/splash.html";
constexpr std::string_view kTamperedPath = "/tampered.html";
constexpr std::string_view kUnnoncedPath = "/unnonced.html";

constexpr std::string_view kPageScript = R"js(
(function () {
  Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: function () { return false; } });
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', function (e) {
    window.__violations.push(e.effectiveDirective || e.violatedDirective);
  });
})();
)js";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A whitespace character swapped for another leaves the script's meaning as it was, so
// only its digest can keep it from running.
std::vector<std::uint8_t> tamper(std::vector<std::uint8_t> page) {
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    const std::size_t open = text.find("<script>");
    const std::size_t close = text.find("</script>", open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
        std::fprintf(stderr, "splash host: the splash page has no inline script to change\n");
        return page;
    }
    for (std::size_t i = open + std::string_view("<script>").size(); i < close; ++i) {
        if (page[i] == ' ' || page[i] == '\n' || page[i] == '\t') {
            page[i] = page[i] == ' ' ? '\t' : ' ';
            return page;
        }
    }
    std::fprintf(stderr, "splash host: the splash page's inline script has no whitespace to change\n");
    return page;
}

std::string unnonced_page() {
    return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>styles</title>\n"
           "<style nonce=\"" +
           std::string(shell::kStyleNoncePlaceholder) +
           "\">#nonced { color: rgb(0, 128, 0); }</style>\n"
           "<style>#unnonced { color: rgb(255, 0, 0); }</style>\n"
           "</head>\n<body><p id=\"nonced\">nonced</p><p id=\"unnonced\">unnonced</p></body>\n</html>\n";
}

// The program's own assets, plus the two test pages.
class HostAssets final : public shell::AssetProvider {
public:
    explicit HostAssets(std::unique_ptr<shell::AssetProvider> real) : real_(std::move(real)) {}

    void setup(shell::App& app) override { real_->setup(app); }

    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
        if (path == kTamperedPath) {
            auto splash = real_->get(kSplashPath);
            if (!splash) return std::nullopt;
            return tamper(std::move(*splash));
        }
        if (path == kUnnoncedPath) return bytes_of(unnonced_page());
        return real_->get(path);
    }

    std::vector<shell::StoredAsset> iterate() const override { return real_->iterate(); }

    std::vector<shell::PolicyHash> hashes_for_page(std::string_view path) const override {
        return real_->hashes_for_page(path == kTamperedPath ? kSplashPath : path);
    }

private:
    std::unique_ptr<shell::AssetProvider> real_;
};

shell::WindowSettings hidden_window(std::string label, std::string page) {
    shell::WindowSettings window;
    window.label = std::move(label);
    window.url = shell::AppPage{std::move(page)};
    window.width = 460;
    window.height = 580;
    window.visible = false;
    return window;
}

struct PendingAnswer {
    shell::InvokeResolver resolver;
    SoupMessage* message;
};

void on_server_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    if (!body) {
        pending->resolver.reject(error ? error->message : "no answer");
        g_clear_error(&error);
    } else {
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(body, &size));
        std::string answer(text ? text : "", size);
        if (soup_message_get_status(pending->message) == SOUP_STATUS_OK)
            pending->resolver.resolve_json(answer);
        else
            pending->resolver.reject(answer);
        g_bytes_unref(body);
    }
    g_object_unref(pending->message);
}

void ask_server(const shell::Invoke& call) {
    static SoupSession* session = soup_session_new_with_options("timeout", 0u, nullptr);
    const std::string uri = std::string(context::production_origin()) + "/" + call.command;
    SoupMessage* message = soup_message_new("GET", uri.c_str());
    if (!message) return call.resolver.reject("bad answer address " + uri);
    soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, nullptr, on_server_answer,
                                     new PendingAnswer{call.resolver, message});
}

bool handle_call(shell::Invoke call) {
    if (call.command == "get_splash_info" || call.command == "retry_app_load") {
        ask_server(call);
        return true;
    }
    return app::dispatch_command(std::move(call));
}

}  // namespace
}  // namespace quorvel::test_shell

int main() {
    using namespace quorvel;
    auto built = context::build_generated_context(context::embedded_assets());
    if (!built) {
        std::fprintf(stderr, "splash host: %s\n", built.error().c_str());
        return 101;
    }
    shell::GeneratedContext context = std::move(built).value();
    context.assets = std::make_unique<test_shell::HostAssets>(std::move(context.assets));
    context.configuration.windows.push_back(test_shell::hidden_window("tampered", "tampered.html"));
    context.configuration.windows.push_back(test_shell::hidden_window("unnonced", "unnonced.html"));
    if (!context.page_scripts) context.page_scripts.emplace();
    context.page_scripts->push_back(test_shell::kPageScript);

    auto builder = shell::Builder::default_builder();
    builder.invoke_handler(test_shell::handle_call);
    auto ran = std::move(builder).run(std::move(context));
    std::fprintf(stderr, "splash host: %s\n", ran.error().c_str());
    return 101;
}
