// What the backend keeps of each window and its view, configured or opened by a page; each
// signal handler of a window or a view gets its entry.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "shell/documents.h"

namespace quorvel::shell::gtk {

class GtkBackend;

struct WindowEntry {
    GtkBackend* backend = nullptr;
    std::string label;
    // A window a page opened: the configured window it belongs to (through every
    // window.open in between), and which it goes with. Null for a configured window.
    WindowEntry* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The engine reports a failed navigation before its finished event, also one that
    // failed after its document was committed (stopped, or a subresource cancelled).
    bool load_failed = false;
    std::string failed_uri;
    // The address of the document the current navigation committed. By the time its
    // finished event arrives the view may already show the address of a newer request.
    std::string committed_uri;
    // The documents its frames show, as announced, and the main frame's as committed.
    ShownDocuments documents;
    // The web process its page lives in, as the extension announced it (0: not yet).
    std::uint64_t web_process = 0;
};

}  // namespace quorvel::shell::gtk
