// Messages between the UI process and the web-process extension that carries page calls.
#pragma once

#include "shell/own_origin.h"

namespace quorvel::shell::gtk {

// Page -> UI: a frame now shows a new document whose call object has just been made
// (frame t, document t, address s, main frame b, opaque origin b). The address and the
// origin are the document's own, read by the extension when its call object was made;
// they never change for that document and never come from the page.
inline constexpr char kDocumentMessage[] = "quorvel.document";
inline constexpr char kDocumentSignature[] = "(ttsbb)";
// Page -> UI: a frame went away, and with it every document it showed (frame t).
inline constexpr char kFrameGoneMessage[] = "quorvel.frame-gone";
inline constexpr char kFrameGoneSignature[] = "(t)";
// Page -> UI: the view's page now lives in this web process (process id t), sent once the
// engine has made the page in it, so that the shell can say which process ended.
inline constexpr char kProcessMessage[] = "quorvel.process";
inline constexpr char kProcessSignature[] = "(t)";
// Page -> UI: one call (command ay, is_bytes b, json ay, bytes ay, byte arrays a(tt),
// frame t, document t). Texts travel as byte arrays with their length, so that nothing is
// cut at a NUL. Each byte array (number t, length t) is the elements of the json's array of
// that number (counting from 0 in the order the arrays open), which the json holds empty;
// their bytes follow one another in the message's one file, a sealed memory file.
inline constexpr char kCallMessage[] = "quorvel.call";
inline constexpr char kCallSignature[] = "(aybayaya(tt)tt)";
// UI -> page, the reply to a call: (ok b, json s).
inline constexpr char kAnswerMessage[] = "quorvel.answer";
inline constexpr char kAnswerSignature[] = "(bs)";
// UI -> page: run a page-side callback (frame t, document t, handler t, json s).
inline constexpr char kCallbackMessage[] = "quorvel.callback";
inline constexpr char kCallbackSignature[] = "(ttts)";

using shell::kOwnOrigin;
using shell::kOwnScheme;

}  // namespace quorvel::shell::gtk
