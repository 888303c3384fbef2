#include "shell/gtk/view_loads.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/app_core.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/window_entry.h"
#include "url/url.h"

namespace quorvel::shell::gtk {
namespace {

std::optional<url::Url> parse_or_none(const char* text) {
    if (!text) return std::nullopt;
    auto url = url::Url::parse(text);
    if (!url) return std::nullopt;
    return std::move(url).value();
}

ProcessEndReason end_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return ProcessEndReason::exceeded_memory_limit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return ProcessEndReason::terminated_on_request;
        case WEBKIT_WEB_PROCESS_CRASHED: break;
    }
    return ProcessEndReason::crashed;
}

}  // namespace

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    AppCore* core = entry->backend->core();
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            entry->load_failed = false;
            entry->failed_uri.clear();
            entry->committed_uri.clear();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(view);
            entry->committed_uri = uri ? uri : "";
            entry->documents.committed(entry->committed_uri);
            if (auto url = parse_or_none(uri))
                core->page_load(entry->label, PageLoadEvent{PageLoadKind::Started, std::move(*url), false});
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            // A navigation that committed a document has loaded it, whatever then became of
            // its subresources or of the rest of the load (a page may stop it itself). One
            // that committed nothing loaded nothing, whether the engine called it failed or
            // it was simply replaced by a newer request.
            const bool failed = entry->committed_uri.empty();
            const char* uri = !failed              ? entry->committed_uri.c_str()
                              : entry->load_failed ? entry->failed_uri.c_str()
                                                   : webkit_web_view_get_uri(view);
            if (auto url = parse_or_none(uri))
                core->page_load(entry->label, PageLoadEvent{PageLoadKind::Finished, std::move(*url), failed});
            break;
        }
        default: break;
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    entry->load_failed = true;
    entry->failed_uri = failing_uri ? failing_uri : "";
    // Handled: the engine's own error page would be a new, successful load of the
    // failing address, indistinguishable from the application having loaded.
    return TRUE;
}

// Without a handler the view keeps the last picture of its page for good: no new process,
// no reload, no page calls. Its documents went with the process; the shell says how the
// view comes back.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    entry->documents = ShownDocuments{};
    const ProcessEnd end{end_reason(reason), std::exchange(entry->web_process, 0)};
    const Recovery recovery = entry->backend->core()->web_process_ended(entry->label, entry->owner != nullptr, end);
    if (recovery.step == Recovery::Step::close_window) {
        if (entry->window) gtk_widget_destroy(entry->window);
        return;
    }
    webkit_web_view_load_uri(view, recovery.address.c_str());
}

}  // namespace quorvel::shell::gtk
