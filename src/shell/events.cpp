/*
 * Keeps a flat list of page listeners of named events, each tied to a web view, frame and
 * document, and answers the "plugin:event|" commands pages send. handle_event_command strips the
 * prefix and dispatches: listen stores a listener, unlisten removes one, and emit or emit_to pass
 * the event and its payload's JSON text to the core. An argument fault rejects the call through
 * its resolver but still returns true, so false means only that the command is not this module's.
 * The drop_ methods prune listeners when a frame changes document, goes away, or its web view
 * does.
 */
#include "shell/events.h"

#include <algorithm>

#include "shell/app_core.h"
#include "shell/invoke.h"

namespace quorvel::shell {

std::uint64_t EventRegistry::listen(std::string event, std::string webview, FrameRef frame, std::uint64_t handler) {
    // Ids start at 1 and only grow, so an id is never reused after unlisten and 0 never names a
    // listener.
    const std::uint64_t id = next_id_++;
    listeners_.push_back(Listener{id, std::move(event), std::move(webview), frame, handler});
    return id;
}

void EventRegistry::unlisten(std::string_view webview, std::uint64_t id) {
    // An id belonging to another web view matches nothing, so the call removes nothing without any
    // error.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.webview == webview; });
}

// Copies are returned, so later changes to the registry leave the result as it was.
std::vector<Listener> EventRegistry::matching(std::string_view event, const std::optional<std::string>& target) const {
    std::vector<Listener> out;
    for (const auto& l : listeners_)
        if (l.event == event && (!target || l.webview == *target)) out.push_back(l);
    return out;
}

void EventRegistry::drop_stale(std::string_view webview, const FrameRef& current) {
    std::erase_if(listeners_, [&](const Listener& l) {
        // Only listeners of this same frame whose document differs from current go; listeners of
        // other frames stay.
        return l.webview == webview && l.frame.frame == current.frame && l.frame.document != current.document;
    });
}

void EventRegistry::drop_frame(std::string_view webview, std::uint64_t frame) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview && l.frame.frame == frame; });
}

void EventRegistry::drop_webview(std::string_view webview) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

bool valid_event_name(std::string_view name) {
    // Checks single ASCII chars, so any byte of a multi-byte UTF-8 character fails; "app:ready"
    // passes, "a b" fails on the space, "" fails on emptiness.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

namespace {

constexpr std::string_view kPrefix = "plugin:event|";

Result<std::string> event_arg(const Invoke& call) {
    auto name = call.string_arg("event");
    // A missing or non-string event keeps string_arg's own error; only a present but badly formed
    // name gets this text.
    if (name.ok() && !valid_event_name(*name))
        return fail(invalid_args_text("event", call.command,
                                      "event names may only hold letters, digits, '-', '/', ':' and '_'"));
    return name;
}

Result<std::uint64_t> id_arg(const Invoke& call, std::string_view key) {
    const auto* body = std::get_if<nlohmann::json>(&call.body);
    if (!body || !body->is_object() || !body->contains(key))
        return fail(invalid_args_text(key, call.command,
                                      "command " + call.command + " missing required key " + std::string(key)));
    const auto& value = (*body)[std::string(key)];
    // Negative and fractional numbers fail here.
    if (!value.is_number_unsigned())
        return fail(invalid_args_text(key, call.command, "expected a positive integer identifier"));
    return value.get<std::uint64_t>();
}

std::string payload_of(const Invoke& call) {
    const auto* body = std::get_if<nlohmann::json>(&call.body);
    // A body without a payload sends the JSON text null.
    if (!body || !body->is_object() || !body->contains("payload")) return "null";
    return (*body)["payload"].dump();
}

// emit_to accepts a bare label or an object holding one.
Result<std::string> target_arg(const Invoke& call) {
    const auto* body = std::get_if<nlohmann::json>(&call.body);
    if (body && body->is_object() && body->contains("target")) {
        const auto& target = (*body)["target"];
        if (target.is_object() && target.contains("label") && target["label"].is_string())
            return target["label"].get<std::string>();
    }
    // Without an object target holding a string label, the target must be a plain string argument.
    return call.string_arg("target");
}

// Rejects the call with the text; the call counts as handled.
bool rejected(const Invoke& call, const std::string& text) {
    call.resolver.reject(text);
    return true;
}

}  // namespace

bool handle_event_command(AppCore& core, EventRegistry& registry, Invoke& call) {
    if (!call.command.starts_with(kPrefix)) return false;
    std::string_view name = std::string_view(call.command).substr(kPrefix.size());
    if (name == "listen") {
        auto event = event_arg(call);
        if (!event) return rejected(call, event.error());
        auto handler = id_arg(call, "handler");
        if (!handler) return rejected(call, handler.error());
        // The listener is bound to the caller's own web view and frame, never to values from the
        // body.
        auto id = registry.listen(std::move(event).value(), call.source.webview, call.source.frame, *handler);
        call.resolver.resolve_json(std::to_string(id));
        return true;
    }
    if (name == "unlisten") {
        auto id = id_arg(call, "eventId");
        if (!id) return rejected(call, id.error());
        registry.unlisten(call.source.webview, *id);
        call.resolver.resolve_json("null");
        return true;
    }
    if (name == "emit" || name == "emit_to") {
        std::optional<std::string> target;
        // The target is read before the event, so a call wrong in both is refused with the
        // target's error.
        if (name == "emit_to") {
            auto label = target_arg(call);
            if (!label) return rejected(call, label.error());
            target = std::move(label).value();
        }
        auto event = event_arg(call);
        if (!event) return rejected(call, event.error());
        auto sent = core.emit(target, *event, payload_of(call));
        if (!sent) return rejected(call, sent.error());
        call.resolver.resolve_json("null");
        return true;
    }
    // Unknown names under the prefix are left unanswered here for the caller to handle.
    return false;
}

}  // namespace quorvel::shell
