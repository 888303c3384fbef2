// The web-process side of page calls. Every document of every frame gets its own
// `window.__SHELL_IPC__`. The document's address and origin are bound when its call
// object is made; a call through that object is carried only while the very same
// document is the one its frame shows, whatever the engine did or did not signal in
// between. Nothing in the native part runs page code: it takes only primitive strings and
// numbers, byte buffers and functions, and it looks again at its records after anything
// that could have changed them.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/call_limits.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/ipc_protocol.h"

namespace {

using namespace quorvel::shell::gtk;

constexpr gsize kMaxArguments = quorvel::shell::kMaxCallJsonBytes;
constexpr char kTooLarge[] = "arguments larger than 64 MiB";
// An array this long or longer has a text above the limit of the arguments, whatever its
// elements: each takes a byte at least, and so does the comma after it.
constexpr guint kTooLongToAttach = guint(kMaxArguments / 2);

// Builds the page-side call object from the native post function and returns the
// function through which native code runs page callbacks. It runs before any page
// script of the document, so everything it keeps is the genuine built-in; after that
// it looks nothing up on objects a page could have changed.
constexpr char kBootstrap[] = R"js((function (post, maxName, tooLongToAttach, tooLarge) {
  'use strict';
  const apply = Reflect.apply;
  const create = Object.create;
  const describe = Object.getOwnPropertyDescriptor;
  const setPrototype = Object.setPrototypeOf;
  const stringify = JSON.stringify;
  const floor = Math.floor;
  const PromiseType = Promise;
  const StringType = String;
  const slice = String.prototype.slice;
  const Bytes = Uint8Array;
  const WeakMapType = WeakMap;
  const weakGet = WeakMap.prototype.get;
  const weakSet = WeakMap.prototype.set;
  const isView = ArrayBuffer.isView;
  const wellFormed = String.prototype.toWellFormed;
  const bufferLength = describe(ArrayBuffer.prototype, 'byteLength').get;
  const typedArrayTag = describe(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;
  const viewBuffer = describe(DataView.prototype, 'buffer').get;
  const viewOffset = describe(DataView.prototype, 'byteOffset').get;
  const viewLength = describe(DataView.prototype, 'byteLength').get;
  const isArray = Array.isArray;
  const noElements = Object.freeze([]);
  const tooLong = create(null);
  const callbacks = create(null);
  let next = 1;

  // A command name as text. Of one longer than any the shell takes, only the start that
  // is enough to refuse it goes on.
  function name(value) {
    let string = typeof value === 'string' ? value : StringType(value);
    if (string.length > maxName) string = apply(slice, string, [0, maxName + 1]);
    // A lone surrogate has no UTF-8 form; it becomes U+FFFD instead of cutting the text.
    return wellFormed ? apply(wellFormed, string, []) : string;
  }
  function isBuffer(value) {
    try { apply(bufferLength, value, []); return true; } catch (e) { return false; }
  }
  // The raw bytes a page passed instead of arguments, or null.
  function bytesOf(value) {
    if (isView(value)) {
      if (apply(typedArrayTag, value, []) !== undefined) return value;
      return new Bytes(apply(viewBuffer, value, []), apply(viewOffset, value, []), apply(viewLength, value, []));
    }
    return isBuffer(value) ? value : null;
  }
  // An array's length as JSON.stringify takes it (a proxy's is whatever its trap gives).
  function lengthOf(value) {
    if (typeof value === 'number' && value === value >>> 0) return value;
    const number = +value;
    if (!(number > 0)) return 0;
    return number > 9007199254740991 ? 9007199254740991 : floor(number);
  }
  // The elements of an array, each read once and in order, as JSON.stringify reads them:
  // copied into bytes when all are integers 0..255, otherwise into a plain array of the
  // values read, which is then written in the array's place, so that no getter or proxy
  // runs twice. null for an array too long to be within the limit.
  function elementsOf(array) {
    const length = lengthOf(array.length);
    if (length === 0) return noElements;
    if (length >= tooLongToAttach) return null;
    const bytes = new Bytes(length);
    for (let i = 0; i < length; ++i) {
      const element = array[i];
      if (typeof element === 'number' && (element & 255) === element) {
        bytes[i] = element;
        continue;
      }
      // Without a prototype, no setter a page put there sees the copy being made.
      const values = setPrototype([], null);
      for (let j = 0; j < i; ++j) values[j] = bytes[j];
      values[i] = element;
      for (let j = i + 1; j < length; ++j) values[j] = array[j];
      return values;
    }
    return bytes;
  }
  function transformCallback(callback, once) {
    const id = next++;
    const entry = create(null);
    entry.callback = callback;
    entry.once = !!once;
    callbacks[id] = entry;
    return id;
  }
  function unregisterCallback(id) {
    delete callbacks[id];
  }
  function runCallback(id, value) {
    const entry = callbacks[id];
    if (entry === undefined) return;
    if (entry.once) delete callbacks[id];
    const callback = entry.callback;
    callback(value);
  }
  // post(command, json, bytes, resolve, reject, then for each byte array its number among
  // the arrays of the json, in the order they open, and its bytes). The json holds such an
  // array empty; nothing in it says which arrays travelled apart.
  function invoke(cmd, args, options) {
    return new PromiseType(function (resolve, reject) {
      const call = create(null);
      call[0] = name(cmd);
      const bytes = bytesOf(args);
      call[2] = bytes;
      call[3] = resolve;
      call[4] = reject;
      let count = 5;
      let json = null;
      if (bytes === null) {
        let arrays = 0;
        // Each copy of an array's values, with the array it stands for and where it lies.
        const copies = new WeakMapType();
        // Every array stringify writes passes here first, in the order of the text.
        const replacer = function (key, value) {
          if (!isArray(value)) return value;
          // An array inside itself: the copy it is being written as already, which
          // stringify refuses as the cycle it is.
          for (let holder = this; ;) {
            const copy = apply(weakGet, copies, [holder]);
            if (copy === undefined) break;
            if (copy.array === value) return holder;
            holder = copy.holder;
          }
          const number = arrays++;
          const elements = elementsOf(value);
          if (elements === null) throw tooLong;
          if (elements === noElements) return noElements;
          if (isArray(elements)) {
            const copy = create(null);
            copy.array = value;
            copy.holder = this;
            apply(weakSet, copies, [elements, copy]);
            return elements;
          }
          call[count++] = number;
          call[count++] = elements;
          return noElements;
        };
        try {
          json = stringify(args === undefined ? {} : args, replacer);
        } catch (e) {
          if (e === tooLong) return reject(tooLarge);
          throw e;
        }
        if (json === undefined) json = 'null';
      }
      call[1] = json;
      call.length = count;
      apply(post, undefined, call);
    });
  }
  Object.defineProperty(window, '__SHELL_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback }),
    writable: false, enumerable: false, configurable: false,
  });
  return runCallback;
}))js";

// A world no page script can reach: what is read there about a document is the engine's.
WebKitScriptWorld* private_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("quorvel-private");
    return world;
}

struct FrameState {
    WebKitFrame* frame = nullptr;  // weak: the entry goes when the frame does
    WebKitWebPage* page = nullptr;
    std::uint64_t document = 0;
    GRef<JSCContext> context;  // the page's world, where callbacks run
    GRef<JSCValue> run_callback;
    GRef<JSCContext> own_context;             // the private world's view of the same window
    JSGlobalContextRef own_global = nullptr;  // its global object, kept alive by own_context
    GRef<JSCValue> own_document;              // the document the call object was made for
};

std::unordered_map<std::uint64_t, FrameState> frames;
std::unordered_set<WebKitWebPage*> live_pages;
std::uint64_t last_document = 0;

// The frame's global object in the private world, or null for a frame that is no longer
// part of a page. Unlike the JSCContext getter, this one is safe on a detached frame.
JSGlobalContextRef private_global(WebKitFrame* frame) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_context_for_script_world(frame, private_world());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void send_to_view(WebKitWebPage* page, const char* name, const GRef<GVariant>& parameters) {
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters.get()), nullptr, nullptr,
                                         nullptr);
}

void on_page_gone(gpointer, GObject* page) { live_pages.erase(reinterpret_cast<WebKitWebPage*>(page)); }

void on_frame_gone(gpointer data, GObject*) {
    auto id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data));
    auto found = frames.find(id);
    if (found == frames.end()) return;
    WebKitWebPage* page = found->second.page;
    // Released once out of the table.
    const FrameState gone = std::move(found->second);
    frames.erase(found);
    // Its listeners and documents go with it.
    if (live_pages.count(page)) send_to_view(page, FrameGoneMessage::kName, FrameGoneMessage{id}.encode());
}

// The document the frame shows now, as the private world sees it, compared with the one
// the call object was made for. A new document is a new object even when the engine
// keeps the window or never tells us it cleared it.
bool still_shown(const FrameState& state) {
    if (!state.own_context || !state.own_document) return false;
    // Another window object: another document. The same one may still hold a newer
    // document (the engine keeps the window of a frame's first, empty document).
    if (private_global(state.frame) != state.own_global) return false;
    // A frame removed from its page keeps its window and document, but shows nothing.
    const auto document =
        GRef<JSCValue>::adopt(jsc_context_evaluate(state.own_context.get(), "self.closed ? null : document", -1));
    const bool same = document.get() == state.own_document.get();
    jsc_context_clear_exception(state.own_context.get());
    return same;
}

// What a post function was made for: one frame's one document.
struct Poster {
    std::uint64_t frame;
    std::uint64_t document;
};

// A call's promise, until it is settled. It travels as the user data of the message's
// reply and is owned again by the reply's handler.
struct PendingAnswer {
    GRef<JSCContext> context;
    GRef<JSCValue> resolve;
    GRef<JSCValue> reject;
};
using Pending = std::unique_ptr<PendingAnswer>;

Pending hold_answer(JSCValue* resolve, JSCValue* reject) {
    return Pending(new PendingAnswer{GRef<JSCContext>::share(jsc_value_get_context(resolve)),
                                     GRef<JSCValue>::share(resolve), GRef<JSCValue>::share(reject)});
}

void settle_with(Pending pending, bool ok, JSCValue* value) {
    const auto result = GRef<JSCValue>::adopt(
        jsc_value_function_call((ok ? pending->resolve : pending->reject).get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    jsc_context_clear_exception(pending->context.get());
}

void settle(Pending pending, bool ok, const char* json) {
    auto value = GRef<JSCValue>::adopt(jsc_value_new_from_json(pending->context.get(), json));
    if (!value) value = GRef<JSCValue>::adopt(jsc_value_new_string(pending->context.get(), json));
    settle_with(std::move(pending), ok, value.get());
}

// The refusal's text goes by its length: one that quotes the page's text may hold a NUL.
void reject_now(Pending pending, std::string_view message) {
    const auto bytes = GRef<GBytes>::adopt(g_bytes_new(message.data(), message.size()));
    const auto value = GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(pending->context.get(), bytes.get()));
    settle_with(std::move(pending), false, value.get());
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    Pending pending(static_cast<PendingAnswer*>(data));
    GError* failure = nullptr;
    const auto answer = GRef<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure));
    const auto error = GRef<GError>::adopt(failure);
    if (!answer) return reject_now(std::move(pending), error ? error.get()->message : "the call was not answered");
    if (auto reply = AnswerMessage::decode(webkit_user_message_get_parameters(answer.get())))
        settle(std::move(pending), reply->ok, reply->json.c_str());
    else
        reject_now(std::move(pending), "the call was not answered");
}

// UTF-8 that may hold NULs, which GLib's check refuses on their own.
bool valid_utf8(const char* data, gsize size) {
    while (size > 0) {
        const auto* nul = static_cast<const char*>(std::memchr(data, '\0', size));
        const gsize part = nul ? gsize(nul - data) : size;
        if (!g_utf8_validate_len(data, part, nullptr)) return false;
        if (!nul) break;
        data += part + 1;
        size -= part + 1;
    }
    return true;
}

// A primitive string as UTF-8 bytes with its length; converting one runs no page code.
GRef<GBytes> string_bytes(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    auto bytes = GRef<GBytes>::adopt(jsc_value_to_string_as_bytes(value));
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes.get(), &size));
    if (!valid_utf8(data ? data : "", size)) return {};
    return bytes;
}

// The bytes of an ArrayBuffer or typed array, copied; nothing otherwise.
GRef<GVariant> buffer_bytes(JSCValue* value, bool* too_large) {
    gpointer data = nullptr;
    gsize size = 0;
    if (jsc_value_is_array_buffer(value)) {
        data = jsc_value_array_buffer_get_data(value, &size);
    } else if (jsc_value_is_typed_array(value)) {
        data = jsc_value_typed_array_get_data(value, nullptr);
        size = jsc_value_typed_array_get_size(value);
    } else {
        return {};
    }
    if (size > kMaxArguments) {
        *too_large = true;
        return {};
    }
    return GRef<GVariant>::adopt(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : nullptr, size, 1));
}

// A byte array the call object sent beside the json: its number among the json's arrays,
// and the call object's own typed array holding its bytes (borrowed from the arguments).
struct Attached {
    guint64 number;
    JSCValue* bytes;
};

// The byte arrays beside the json, or nothing when an argument is not what the call object
// sends.
std::optional<std::vector<Attached>> attached_arrays(GPtrArray* args) {
    std::vector<Attached> arrays;
    for (guint i = 5; i + 1 < args->len; i += 2) {
        auto* number = static_cast<JSCValue*>(g_ptr_array_index(args, i));
        auto* bytes = static_cast<JSCValue*>(g_ptr_array_index(args, i + 1));
        if (!jsc_value_is_number(number) || !jsc_value_is_typed_array(bytes) ||
            jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8)
            return std::nullopt;
        arrays.push_back({guint64(jsc_value_to_double(number)), bytes});
    }
    return arrays;
}

// The bytes of a typed array, valid until the next question to the engine.
std::span<const std::uint8_t> elements_of(JSCValue* bytes) {
    const gsize size = jsc_value_typed_array_get_size(bytes);
    const auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, nullptr));
    return {data, size};
}

// Whether the json with the byte arrays' elements written out stays within the limit, as
// the shell weighs it. An element takes two to four bytes of text: only near the limit
// are they counted.
bool within_limit(gsize json_size, const std::vector<Attached>& arrays) {
    gsize least = json_size, most = json_size;
    for (const Attached& array : arrays) {
        const gsize size = jsc_value_typed_array_get_size(array.bytes);
        least += size ? 2 * size - 1 : 0;
        most += size ? 4 * size - 1 : 0;
    }
    if (most <= kMaxArguments) return true;
    if (least > kMaxArguments) return false;
    gsize exact = json_size;
    for (const Attached& array : arrays) {
        if (exact > kMaxArguments) break;
        exact += quorvel::shell::byte_array_extra_text(elements_of(array.bytes));
    }
    return exact <= kMaxArguments;
}

// post(command, json, bytes, resolve, reject, byte arrays…), called by the page-side invoke.
void post(GPtrArray* args, gpointer data) {
    const Poster poster = *static_cast<const Poster*>(data);
    if (args->len < 5 || args->len % 2 == 0) return;
    auto* command = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
    auto* json = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
    auto* bytes = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
    auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 3));
    auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 4));
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
    Pending pending = hold_answer(resolve, reject);

    auto found = frames.find(poster.frame);
    if (found == frames.end() || found->second.document != poster.document || !still_shown(found->second))
        return reject_now(std::move(pending), quorvel::shell::kNoLongerShown);
    WebKitWebPage* page = found->second.page;

    const GRef<GBytes> name = string_bytes(command);
    if (!name) return reject_now(std::move(pending), "the command name is not valid text");
    gsize name_size = 0;
    const auto* name_data = static_cast<const char*>(g_bytes_get_data(name.get(), &name_size));
    if (name_size > quorvel::shell::kMaxCommandNameBytes)
        return reject_now(std::move(pending), quorvel::shell::not_allowed_text({name_data, name_size}));
    GRef<GVariant> body;
    GRef<GBytes> text;
    std::vector<Attached> arrays;
    const bool is_bytes = !jsc_value_is_null(bytes) && !jsc_value_is_undefined(bytes);
    if (is_bytes) {
        bool too_large = false;
        body = buffer_bytes(bytes, &too_large);
        if (!body) return reject_now(std::move(pending), too_large ? kTooLarge : "arguments are not bytes");
    } else {
        text = string_bytes(json);
        if (!text) return reject_now(std::move(pending), "arguments are not valid text");
        auto attached = attached_arrays(args);
        if (!attached) return reject_now(std::move(pending), "arguments are not valid text");
        arrays = std::move(*attached);
        if (!within_limit(g_bytes_get_size(text.get()), arrays)) return reject_now(std::move(pending), kTooLarge);
    }
    std::vector<CallMessage::Listed> listed;
    for (const Attached& array : arrays) listed.push_back({array.number, jsc_value_typed_array_get_size(array.bytes)});
    // The engine copies the arrays' bytes neither into the message nor out of it: they go
    // as they are, in the message's one file.
    GRef<GUnixFDList> files;
    if (!arrays.empty()) {
        CallBytesFile file;
        for (const Attached& array : arrays)
            if (!file.append(elements_of(array.bytes))) break;
        files = file.seal();
        if (!files) return reject_now(std::move(pending), "the arguments could not be sent");
    }
    const CallMessage::Outgoing call{.command = name.get(),
                                     .is_bytes = is_bytes,
                                     .json = text.get(),
                                     .bytes = body.get(),
                                     .arrays = listed,
                                     .frame = poster.frame,
                                     .document = poster.document};
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new_with_fd_list(CallMessage::kName, CallMessage::encode(call).get(), files.get()),
        nullptr, on_answer, pending.release());
}

// The document's origin as the engine serialises it: "null" when it is opaque (a
// sandboxed frame, a page under a sandboxing policy, a data: address).
bool origin_is_opaque(JSCContext* own) {
    const auto origin = GRef<JSCValue>::adopt(jsc_context_evaluate(own, "self.origin", -1));
    bool opaque = true;
    if (origin && jsc_value_is_string(origin.get())) {
        const GRef<GBytes> text = string_bytes(origin.get());
        gsize size = 0;
        const void* data = text ? g_bytes_get_data(text.get(), &size) : nullptr;
        opaque = !text || (size == 4 && std::memcmp(data, "null", 4) == 0);
    }
    jsc_context_clear_exception(own);
    return opaque;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const std::uint64_t id = webkit_frame_get_id(frame);
    const std::uint64_t document = ++last_document;
    // Only the start of the address is the shell's business: its origin.
    const char* uri = webkit_frame_get_uri(frame);
    const std::string address(quorvel::shell::utf8_prefix(uri ? uri : "", quorvel::shell::kAnnouncedAddressBytes));

    // Everything about the new document is read first, from the private world, before
    // the record is touched: the engine may call back into this extension meanwhile.
    JSGlobalContextRef own_global = private_global(frame);
    auto own = GRef<JSCContext>::adopt(own_global ? webkit_frame_get_js_context_for_script_world(frame, private_world())
                                                  : nullptr);
    auto own_document = GRef<JSCValue>::adopt(own ? jsc_context_evaluate(own.get(), "document", -1) : nullptr);
    const bool opaque = !own || origin_is_opaque(own.get());
    const auto context = GRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));

    auto [it, fresh] = frames.try_emplace(id);
    FrameState& state = it->second;
    if (fresh) g_object_weak_ref(G_OBJECT(frame), on_frame_gone, GSIZE_TO_POINTER(static_cast<gsize>(id)));
    state.run_callback = {};
    state.frame = frame;
    state.page = page;
    state.document = document;
    state.context = context;
    state.own_global = own ? own_global : nullptr;
    state.own_context = std::move(own);
    state.own_document = std::move(own_document);

    // The document is announced before its object exists, so that no call can reach
    // the shell ahead of its document.
    send_to_view(page, DocumentMessage::kName,
                 DocumentMessage{id, document, address, webkit_frame_is_main_frame(frame) != FALSE, opaque}.encode());

    const auto native = GRef<JSCValue>::adopt(jsc_value_new_function_variadic(
        context.get(), nullptr, G_CALLBACK(post), new Poster{id, document},
        [](gpointer p) { delete static_cast<Poster*>(p); }, G_TYPE_NONE));
    const auto bootstrap = GRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), kBootstrap, -1));
    auto run_callback = GRef<JSCValue>::adopt(
        bootstrap ? jsc_value_function_call(bootstrap.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_UINT,
                                            guint(quorvel::shell::kMaxCommandNameBytes), G_TYPE_UINT, kTooLongToAttach,
                                            G_TYPE_STRING, kTooLarge, G_TYPE_NONE)
                  : nullptr);
    jsc_context_clear_exception(context.get());

    auto still = frames.find(id);
    if (still != frames.end() && still->second.document == document && run_callback &&
        jsc_value_is_function(run_callback.get())) {
        still->second.run_callback = std::move(run_callback);
    }
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), CallbackMessage::kName) != 0) return FALSE;
    const auto callback = CallbackMessage::decode(webkit_user_message_get_parameters(message));
    if (!callback) return TRUE;
    auto found = frames.find(callback->frame);
    // A callback of a replaced document has nowhere to go.
    if (found == frames.end() || found->second.document != callback->document || !found->second.run_callback)
        return TRUE;
    // The callback is page code: it may remove its own frame, and the record with it.
    const GRef<JSCContext> context = found->second.context;
    const GRef<JSCValue> run_callback = found->second.run_callback;
    const auto id = GRef<JSCValue>::adopt(jsc_value_new_number(context.get(), static_cast<double>(callback->handler)));
    const auto value = GRef<JSCValue>::adopt(jsc_value_new_from_json(context.get(), callback->json.c_str()));
    if (value) {
        const auto result = GRef<JSCValue>::adopt(jsc_value_function_call(run_callback.get(), JSC_TYPE_VALUE, id.get(),
                                                                          JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
    }
    jsc_context_clear_exception(context.get());
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    live_pages.insert(page);
    g_object_weak_ref(G_OBJECT(page), on_page_gone, nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
    send_to_view(page, ProcessMessage::kName, ProcessMessage{std::uint64_t(getpid())}.encode());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
