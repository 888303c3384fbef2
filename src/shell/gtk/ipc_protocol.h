// The messages between the UI process and the web-process extension that carries page
// calls: each one's name, its fields, and how it is written into a message's parameters and
// read back out of them, for both sides. Only GLib here: the extension, which links no
// engine of the UI process, compiles it too, and a unit test runs it without a display.
//
// A decoder refuses (nothing) parameters of any other form than its encoder writes; the
// side that reads a message decides what a refusal means.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.h"

namespace quorvel::shell::gtk {

// Page -> UI: a frame now shows a new document whose call object has just been made. The
// address and the origin are the document's own, read by the extension when its call object
// was made; they never change for that document and never come from the page.
struct DocumentMessage {
    static constexpr char kName[] = "quorvel.document";

    std::uint64_t frame = 0;
    std::uint64_t document = 0;
    std::string address;
    bool main_frame = false;
    bool opaque = false;  // its origin is opaque, whatever its address says

    GRef<GVariant> encode() const;
    static std::optional<DocumentMessage> decode(GVariant* parameters);
};

// Page -> UI: a frame went away, and with it every document it showed.
struct FrameGoneMessage {
    static constexpr char kName[] = "quorvel.frame-gone";

    std::uint64_t frame = 0;

    GRef<GVariant> encode() const;
    static std::optional<FrameGoneMessage> decode(GVariant* parameters);
};

// Page -> UI: the view's page now lives in this web process, sent once the engine has made
// the page in it, so that the shell can say which process ended.
struct ProcessMessage {
    static constexpr char kName[] = "quorvel.process";

    std::uint64_t process = 0;

    GRef<GVariant> encode() const;
    static std::optional<ProcessMessage> decode(GVariant* parameters);
};

// Page -> UI: one call. Texts travel as byte arrays with their length, so that nothing is
// cut at a NUL. A plain array of bytes in the arguments travels apart: the json holds it
// empty, the message lists it (which of the json's arrays it is, counting from 0 in the
// order the arrays open, and its length), and the bytes of all such arrays follow one
// another in the message's one file, a memory file sealed against change (CallBytesFile).
struct CallMessage {
    static constexpr char kName[] = "quorvel.call";

    // One byte array as the message lists it.
    struct Listed {
        std::uint64_t array = 0;
        std::uint64_t length = 0;
    };
    // What the extension sends, as the engine gave it; null texts and bytes are empty ones.
    struct Outgoing {
        GBytes* command = nullptr;
        bool is_bytes = false;      // raw bytes (an ArrayBuffer or typed array) instead of json
        GBytes* json = nullptr;     // UTF-8, possibly holding NULs
        GVariant* bytes = nullptr;  // a byte array ("ay")
        std::span<const Listed> arrays;
        std::uint64_t frame = 0;
        std::uint64_t document = 0;
    };
    static GRef<GVariant> encode(const Outgoing& call);

    // One byte array as the shell reads it back.
    struct Attached {
        std::uint64_t array = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Of a name beyond the bound, which the shell refuses as such, no more than one byte
    // past it is copied.
    std::string command;
    bool is_bytes = false;
    std::string json;                 // when !is_bytes
    std::vector<std::uint8_t> bytes;  // when is_bytes
    std::vector<Attached> arrays;     // when !is_bytes: those the message lists, from its file
    std::uint64_t frame = 0;
    std::uint64_t document = 0;

    // With the message's files. The file is read only for a json call that lists arrays, and
    // must then be the one sealed memory file holding exactly their bytes.
    static std::optional<CallMessage> decode(GVariant* parameters, GUnixFDList* files);
};

// The one file of a call's byte arrays: their bytes are written one after the other, then
// the file is sealed against any change before it travels, so that what the shell reads is
// what the page sent, and neither process copies the bytes into a message or out of it.
class CallBytesFile {
public:
    CallBytesFile();
    ~CallBytesFile();
    CallBytesFile(const CallBytesFile&) = delete;
    CallBytesFile& operator=(const CallBytesFile&) = delete;

    // False once anything could not be written; the file is then of no use.
    bool append(std::span<const std::uint8_t> bytes);
    // The sealed file as the list a message carries; null if it could not be made, written
    // or sealed.
    GRef<GUnixFDList> seal();

private:
    int fd_ = -1;
};

// UI -> page, the reply to a call: whether it succeeded, and its JSON text.
struct AnswerMessage {
    static constexpr char kName[] = "quorvel.answer";

    bool ok = false;
    std::string json;

    GRef<GVariant> encode() const;
    static std::optional<AnswerMessage> decode(GVariant* parameters);
};

// UI -> page: run a page-side callback of one document with a JSON argument.
struct CallbackMessage {
    static constexpr char kName[] = "quorvel.callback";

    std::uint64_t frame = 0;
    std::uint64_t document = 0;
    std::uint64_t handler = 0;
    std::string json;

    GRef<GVariant> encode() const;
    static std::optional<CallbackMessage> decode(GVariant* parameters);
};

}  // namespace quorvel::shell::gtk
