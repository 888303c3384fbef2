/*
 * Routes the messages a view's web-process extension sends, by their name. Announcements of
 * documents and of frames gone update the entry's ShownDocuments and tell the core. A process
 * message records the web process id. A call is checked against the announced documents before the
 * core handles it. Each call message is answered once, through an InvokeResolver whose callback
 * sends an AnswerMessage back, moving to the main thread when it is settled elsewhere.
 * deliver_callback goes the other way and sends a CallbackMessage to one frame's document in the
 * named view.
 */
#include "shell/gtk/page_channel.h"

#include <string>
#include <utility>
#include <vector>

#include "shell/app_core.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/ipc_protocol.h"
#include "shell/gtk/window_entry.h"
#include "shell/invoke.h"

namespace quorvel::shell::gtk {
namespace {

constexpr char kMalformedCall[] = "malformed call";

// Sent as the reply to the page's own message, so the extension pairs the answer with the request
// that asked.
void reply(WebKitUserMessage* message, bool ok, const std::string& json) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(AnswerMessage::kName, AnswerMessage{ok, json}.encode().get()));
}

// The arguments as the shell takes them: raw bytes, JSON text, or JSON text with the byte
// arrays that travelled beside it.
CallPayload payload_of(CallMessage& call) {
    // Moves fields out of the call, so this runs once per call. Afterwards only the fields it
    // leaves alone (frame, document, command) are read.
    if (call.is_bytes) return std::move(call.bytes);
    if (call.arrays.empty()) return std::move(call.json);
    std::vector<CallAttachment> attachments;
    attachments.reserve(call.arrays.size());
    // Each attachment keeps the index of the JSON array it fills. parse_call_json matches them in
    // order against its count of arrays opened.
    for (auto& array : call.arrays) attachments.push_back({array.array, std::move(array.bytes)});
    return CallText{std::move(call.json), std::move(attachments)};
}

}  // namespace

// TRUE marks the message handled. Unknown names and undecodable non-call messages return FALSE and
// so stay unhandled here.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkBackend* backend = entry->backend;
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_strcmp0(name, DocumentMessage::kName) == 0) {
        const auto shown = DocumentMessage::decode(parameters);
        if (!shown) return FALSE;
        entry->documents.announce(shown->frame, {shown->document, shown->address, shown->main_frame, shown->opaque});
        backend->core()->document_replaced(entry->label, FrameRef{shown->frame, shown->document});
        return TRUE;
    }
    if (g_strcmp0(name, ProcessMessage::kName) == 0) {
        const auto process = ProcessMessage::decode(parameters);
        if (!process) return FALSE;
        entry->web_process = process->process;
        return TRUE;
    }
    if (g_strcmp0(name, FrameGoneMessage::kName) == 0) {
        const auto gone = FrameGoneMessage::decode(parameters);
        if (!gone) return FALSE;
        // Forgotten locally before the core hears of it, so a later call naming this frame no
        // longer finds a document.
        entry->documents.forget(gone->frame);
        backend->core()->frame_gone(entry->label, gone->frame);
        return TRUE;
    }
    if (g_strcmp0(name, CallMessage::kName) != 0) return FALSE;

    // From here on the call is answered, whatever becomes of it.
    auto held = GRef<WebKitUserMessage>::share(message);
    // The resolver may be settled on another thread. The reply then goes through post, with the
    // JSON text moved into the task.
    InvokeResolver resolver([backend, held](bool ok, std::string json) {
        if (backend->is_main_thread()) return reply(held.get(), ok, json);
        backend->post([held, ok, json = std::move(json)] { reply(held.get(), ok, json); });
    });
    auto call = CallMessage::decode(parameters, webkit_user_message_get_fd_list(message));
    if (!call) {
        // Rejected rather than left unhandled, so the page's request gets an error instead of
        // waiting forever.
        resolver.reject(kMalformedCall);
        return TRUE;
    }
    CallPayload payload = payload_of(*call);

    // Only a document the web process announced, and only while its frame still shows it.
    auto origin = entry->documents.caller(call->frame, call->document);
    if (!origin) {
        // The reason caller gives for refusing is passed to the page as the error text.
        resolver.reject(origin.error());
        return TRUE;
    }
    CallSource source{entry->label, entry->label, std::move(origin).value(), FrameRef{call->frame, call->document}};
    // From here on the core owns the resolver. If it is dropped unsettled, its state's destructor
    // rejects the call.
    backend->core()->handle_call(std::move(call->command), std::move(payload), std::move(source), std::move(resolver));
    return TRUE;
}

void GtkBackend::deliver_callback(const std::string& webview, const FrameRef& frame, std::uint64_t handler,
                                  const std::string& json) {
    // An unknown label drops the callback silently. No reply is asked for: the callbacks passed
    // are null.
    WindowEntry* entry = find(webview);
    if (!entry) return;
    const CallbackMessage callback{frame.frame, frame.document, handler, json};
    webkit_web_view_send_message_to_page(entry->view,
                                         webkit_user_message_new(CallbackMessage::kName, callback.encode().get()),
                                         nullptr, nullptr, nullptr);
}

}  // namespace quorvel::shell::gtk
