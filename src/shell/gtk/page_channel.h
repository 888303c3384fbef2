// The page channel: the messages a view's web-process extension sends (the documents its
// frames show, frames gone, its process id, page calls), decoded and handed to the shell,
// and the answers and callbacks sent back. The messages themselves: ipc_protocol.h.
#pragma once

#include <webkit2/webkit2.h>

namespace quorvel::shell::gtk {

// The view's "user-message-received" handler; `entry` is its WindowEntry.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer entry);

}  // namespace quorvel::shell::gtk
