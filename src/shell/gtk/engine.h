// The engine pieces every web view of the application shares: its storage, the extension
// that carries page calls, the shell's own pages under their own scheme, downloads refused,
// the injected page scripts and the views' settings.
#pragma once

#include <webkit2/webkit2.h>

#include "base/result.h"
#include "shell/config.h"
#include "shell/gtk/gobject_ref.h"

namespace quorvel::shell::gtk {

class GtkBackend;

class Engine {
public:
    // Once, before any view is made. The shell's own pages are answered from the context of
    // the backend's core, which is attached only afterwards.
    Outcome prepare(const GeneratedContext& context, GtkBackend* backend);

    // A view for a configured window; a view a page opens is related to its opener's and
    // shares all of this through it.
    WebKitWebView* new_view() const;

private:
    GRef<WebKitWebContext> context_;
    GRef<WebKitUserContentManager> content_;
};

}  // namespace quorvel::shell::gtk
