// Messages between the UI process and the web-process extension that carries page calls.
#pragma once

namespace quorvel::shell::gtk {

// Page -> UI: (command s, is_bytes b, json s, bytes ay, frame t, document t, frame_uri s).
// The frame's address is read by the extension from the engine, never taken from the page.
inline constexpr char kCallMessage[] = "quorvel.call";
inline constexpr char kCallSignature[] = "(sbsaytts)";
// UI -> page, the reply to a call: (ok b, json s).
inline constexpr char kAnswerMessage[] = "quorvel.answer";
inline constexpr char kAnswerSignature[] = "(bs)";
// Page -> UI: a frame now shows a new document (frame t, document t).
inline constexpr char kDocumentMessage[] = "quorvel.document";
inline constexpr char kDocumentSignature[] = "(tt)";
// UI -> page: run a page-side callback (frame t, document t, handler t, json s).
inline constexpr char kCallbackMessage[] = "quorvel.callback";
inline constexpr char kCallbackSignature[] = "(ttts)";

// Where the shell serves its own pages from.
inline constexpr char kOwnScheme[] = "quorvel";
inline constexpr char kOwnOrigin[] = "quorvel://localhost";

}  // namespace quorvel::shell::gtk
