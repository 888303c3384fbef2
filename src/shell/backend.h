// The short list of operations each engine implements for the window shell.
// Everything above it (state, window lookup, threads, the call path, events) is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "shell/config.h"
#include "url/url.h"

namespace quorvel::shell {

// One document in one frame of a web view: the frame, and which of its documents.
struct FrameRef {
    std::uint64_t frame = 0;
    std::uint64_t document = 0;
    friend bool operator==(const FrameRef&, const FrameRef&) = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual bool is_main_thread() const = 0;
    // Queues a task to the event loop; callable from any thread.
    virtual void post(std::function<void()> task) = 0;

    // Main thread only: carried out within the call.
    // One configured window with its web view, which starts loading at once.
    virtual Outcome create_window(const WindowSettings& settings) = 0;
    virtual Outcome show_window(const std::string& label) = 0;
    virtual Outcome focus_window(const std::string& label) = 0;
    virtual Outcome close_window(const std::string& label) = 0;
    virtual Outcome navigate(const std::string& label, const url::Url& url) = 0;
    // Calls the page-side callback `handler` of one document with a JSON argument.
    virtual void deliver_callback(const std::string& webview, const FrameRef& frame, std::uint64_t handler,
                                  const std::string& json) = 0;
    // Ends the event loop and then the process with this code.
    virtual void exit(int code) = 0;
};

}  // namespace quorvel::shell
