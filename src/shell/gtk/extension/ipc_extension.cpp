// The web-process side of page calls. Every document of every frame gets its own
// `window.__SHELL_IPC__`, whose calls carry the frame's address as the engine knows it:
// a page cannot name another frame's origin, and a call made through an object of a
// document that has since been replaced is refused.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "shell/gtk/ipc_protocol.h"

namespace {

using namespace quorvel::shell::gtk;

constexpr gsize kMaxArguments = 64u << 20;

// Builds the page-side call object from the native post function and returns the
// function through which native code runs page callbacks. Runs before any page script,
// so the built-ins it keeps are the genuine ones.
constexpr char kBootstrap[] = R"js((function (post) {
  'use strict';
  const stringify = JSON.stringify;
  const PromiseType = Promise;
  const callbacks = new Map();
  const isView = ArrayBuffer.isView;
  const BufferType = ArrayBuffer;
  const Bytes = Uint8Array;
  let next = 1;
  function transformCallback(callback, once) {
    const id = next++;
    callbacks.set(id, { callback, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(value);
  }
  function invoke(cmd, args, options) {
    return new PromiseType(function (resolve, reject) {
      let json = null;
      let bytes = null;
      if (args instanceof BufferType) bytes = new Bytes(args);
      else if (isView(args)) bytes = new Bytes(args.buffer, args.byteOffset, args.byteLength);
      else {
        json = stringify(args === undefined ? {} : args);
        if (json === undefined) json = 'null';
      }
      post(String(cmd), json, bytes, resolve, reject);
    });
  }
  Object.defineProperty(window, '__SHELL_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback }),
    writable: false, enumerable: false, configurable: false,
  });
  return runCallback;
}))js";

struct FrameState {
    WebKitFrame* frame = nullptr;  // weak: the entry goes when the frame does
    WebKitWebPage* page = nullptr;
    std::uint64_t document = 0;
    JSCContext* context = nullptr;
    JSCValue* run_callback = nullptr;
};

std::unordered_map<std::uint64_t, FrameState> frames;
std::uint64_t last_document = 0;

void release(FrameState& state) {
    g_clear_object(&state.run_callback);
    g_clear_object(&state.context);
}

void on_frame_gone(gpointer data, GObject*) {
    auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data));
    auto found = frames.find(id);
    if (found == frames.end()) return;
    release(found->second);
    frames.erase(found);
}

// What a post function was made for: one frame's one document.
struct Poster {
    std::uint64_t frame;
    std::uint64_t document;
};

struct PendingAnswer {
    JSCContext* context;
    JSCValue* resolve;
    JSCValue* reject;
};

void settle_with(PendingAnswer* pending, bool ok, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(ok ? pending->resolve : pending->reject, JSC_TYPE_VALUE, value,
                                               G_TYPE_NONE);
    g_clear_object(&result);
    jsc_context_clear_exception(pending->context);
    g_object_unref(pending->resolve);
    g_object_unref(pending->reject);
    g_object_unref(pending->context);
    delete pending;
}

void settle(PendingAnswer* pending, bool ok, const char* json) {
    JSCValue* value = jsc_value_new_from_json(pending->context, json);
    if (!value) value = jsc_value_new_string(pending->context, json);
    settle_with(pending, ok, value);
    g_object_unref(value);
}

void reject_now(PendingAnswer* pending, const char* message) {
    JSCValue* value = jsc_value_new_string(pending->context, message);
    settle_with(pending, false, value);
    g_object_unref(value);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    GError* error = nullptr;
    WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!answer) {
        reject_now(pending, error ? error->message : "the call was not answered");
        g_clear_error(&error);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(answer);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kAnswerSignature))) {
        gboolean ok = FALSE;
        const char* json = nullptr;
        g_variant_get(parameters, "(b&s)", &ok, &json);
        settle(pending, ok, json);
    } else {
        reject_now(pending, "the call was not answered");
    }
    g_object_unref(answer);
}

// post(command, json, bytes, resolve, reject), called by the page-side invoke.
void post(GPtrArray* args, gpointer data) {
    const auto* poster = static_cast<const Poster*>(data);
    if (args->len < 5) return;
    auto* command = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
    auto* json = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
    auto* bytes = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
    auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 3));
    auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 4));
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
    auto* pending = new PendingAnswer{JSC_CONTEXT(g_object_ref(jsc_value_get_context(resolve))),
                                      JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};

    auto found = frames.find(poster->frame);
    if (found == frames.end() || found->second.document != poster->document || !found->second.frame)
        return reject_now(pending, "the calling document is no longer shown");
    FrameState& state = found->second;

    char* name = jsc_value_to_string(command);
    if (!g_utf8_validate(name, -1, nullptr)) {
        g_free(name);
        return reject_now(pending, "the command name is not valid text");
    }
    GVariant* body = nullptr;
    char* text = nullptr;
    bool is_bytes = jsc_value_is_typed_array(bytes);
    if (is_bytes) {
        gsize size = 0;
        gpointer data_ptr = jsc_value_typed_array_get_data(bytes, &size);
        if (size > kMaxArguments) {
            g_free(name);
            return reject_now(pending, "arguments larger than 64 MiB");
        }
        body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data_ptr, size, 1);
    } else {
        text = jsc_value_is_string(json) ? jsc_value_to_string(json) : g_strdup("null");
        if (!g_utf8_validate(text, -1, nullptr)) {
            g_free(name);
            g_free(text);
            return reject_now(pending, "arguments are not valid text");
        }
        if (strlen(text) > kMaxArguments) {
            g_free(name);
            g_free(text);
            return reject_now(pending, "arguments larger than 64 MiB");
        }
        body = g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0);
    }
    const char* uri = webkit_frame_get_uri(state.frame);
    GVariant* parameters = g_variant_new("(sbs@aytts)", name, is_bytes, text ? text : "", body,
                                         static_cast<guint64>(poster->frame), static_cast<guint64>(poster->document),
                                         uri ? uri : "");
    webkit_web_page_send_message_to_view(state.page, webkit_user_message_new(kCallMessage, parameters), nullptr,
                                         on_answer, pending);
    g_free(name);
    g_free(text);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const std::uint64_t id = webkit_frame_get_id(frame);
    auto [it, fresh] = frames.try_emplace(id);
    FrameState& state = it->second;
    if (fresh) g_object_weak_ref(G_OBJECT(frame), on_frame_gone, GSIZE_TO_POINTER(static_cast<gsize>(id)));
    release(state);
    state.frame = frame;
    state.page = page;
    state.document = ++last_document;
    state.context = webkit_frame_get_js_context_for_script_world(frame, world);

    JSCValue* native = jsc_value_new_function_variadic(state.context, nullptr, G_CALLBACK(post),
                                                       new Poster{id, state.document},
                                                       [](gpointer p) { delete static_cast<Poster*>(p); },
                                                       G_TYPE_NONE);
    JSCValue* bootstrap = jsc_context_evaluate(state.context, kBootstrap, -1);
    state.run_callback = jsc_value_function_call(bootstrap, JSC_TYPE_VALUE, native, G_TYPE_NONE);
    g_object_unref(bootstrap);
    g_object_unref(native);
    jsc_context_clear_exception(state.context);

    GVariant* parameters = g_variant_new(kDocumentSignature, static_cast<guint64>(id),
                                         static_cast<guint64>(state.document));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kDocumentMessage, parameters), nullptr,
                                         nullptr, nullptr);
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kCallbackMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCallbackSignature))) return TRUE;
    guint64 frame = 0, document = 0, handler = 0;
    const char* json = nullptr;
    g_variant_get(parameters, "(ttt&s)", &frame, &document, &handler, &json);
    auto found = frames.find(frame);
    // A callback of a replaced document has nowhere to go.
    if (found == frames.end() || found->second.document != document || !found->second.run_callback) return TRUE;
    FrameState& state = found->second;
    JSCValue* id = jsc_value_new_number(state.context, static_cast<double>(handler));
    JSCValue* value = jsc_value_new_from_json(state.context, json);
    if (value) {
        JSCValue* result = jsc_value_function_call(state.run_callback, JSC_TYPE_VALUE, id, JSC_TYPE_VALUE, value,
                                                   G_TYPE_NONE);
        g_clear_object(&result);
        g_object_unref(value);
    }
    g_object_unref(id);
    jsc_context_clear_exception(state.context);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
