// Page listeners of named events, and the shell's own "plugin:event|…" commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"

namespace quorvel::shell {

class AppCore;
class Invoke;

struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::string webview;
    FrameRef frame;
    std::uint64_t handler = 0;  // the page-side callback to run
};

// Main thread only.
class EventRegistry {
public:
    std::uint64_t listen(std::string event, std::string webview, FrameRef frame, std::uint64_t handler);
    // Only the web view's own listeners can be removed by it.
    void unlisten(std::string_view webview, std::uint64_t id);
    // Listeners of the event: all of them, or those of the target web view.
    std::vector<Listener> matching(std::string_view event, const std::optional<std::string>& target) const;
    // The frame now shows another document: its listeners went with the old one.
    void drop_stale(std::string_view webview, const FrameRef& current);
    // The frame went away, with every document it showed.
    void drop_frame(std::string_view webview, std::uint64_t frame);
    void drop_webview(std::string_view webview);

private:
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

// Letters, digits, '-', '/', ':' and '_', at least one.
bool valid_event_name(std::string_view name);

// Handles one "plugin:event|…" call; false when the command is none of the module's.
bool handle_event_command(AppCore& core, EventRegistry& registry, Invoke& call);

}  // namespace quorvel::shell
