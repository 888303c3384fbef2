// A view's loads as the shell sees them: each navigation's commit and end, reported to the
// core as page-load events (what a view committed also decides whose calls its main frame
// may make), and what the view loads once its web process has ended.
#pragma once

#include <webkit2/webkit2.h>

namespace quorvel::shell::gtk {

// The view's signal handlers; `entry` is its WindowEntry.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer entry);
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error, gpointer entry);
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer entry);

}  // namespace quorvel::shell::gtk
