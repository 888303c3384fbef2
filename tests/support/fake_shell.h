// A window shell without an engine: the real core over a backend that records what it
// is asked to do, for tests of the program's code and of the shell's shared parts.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_core.h"

namespace quorvel::testing {

class FakeBackend final : public shell::Backend {
public:
    bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    Outcome create_window(const shell::WindowSettings& settings) override {
        if (settings.label == refused_window) return fail("cannot create " + settings.label);
        created.push_back(settings.label);
        return {};
    }
    Outcome show_window(const std::string& label) override { return record("show " + label); }
    Outcome focus_window(const std::string& label) override { return record("focus " + label); }
    Outcome close_window(const std::string& label) override;
    Outcome navigate(const std::string& label, const url::Url& url) override {
        if (!navigate_error.empty()) return fail(navigate_error);
        return record("navigate " + label + " " + url.str());
    }
    void deliver_callback(const std::string& webview, const shell::FrameRef& frame, std::uint64_t handler,
                          const std::string& json) override {
        callbacks.push_back(webview + " " + std::to_string(frame.frame) + "/" + std::to_string(frame.document) + " #" +
                            std::to_string(handler) + " " + json);
    }
    void exit(int code) override { exit_code = code; }

    // Runs what was posted, in order, including what those tasks post.
    void run_posted();
    std::size_t posted() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    shell::AppCore* core = nullptr;
    std::vector<std::string> created;    // windows created, in order
    std::vector<std::string> log;        // window operations carried out, in order
    std::vector<std::string> callbacks;  // page callbacks delivered
    std::optional<int> exit_code;
    std::string navigate_error;  // when set, navigation fails with it
    std::string refused_window;  // when set, creating the window of this label fails

private:
    Outcome record(std::string entry) {
        log.push_back(std::move(entry));
        return {};
    }

    std::thread::id main_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// The two windows of the program, as configured, unless a test gives others.
std::vector<shell::WindowSettings> program_windows();

struct FakeShell {
    explicit FakeShell(std::vector<shell::WindowSettings> windows = program_windows(), shell::Hooks hooks = {},
                       std::shared_ptr<const shell::Authority> authority = nullptr);

    // The windows the shell creates at start-up, as it creates them.
    void create_windows();

    FakeBackend* backend;
    std::shared_ptr<shell::AppCore> core;
    shell::App app;
};

// A page call with an answer channel the test can read.
struct Answer {
    bool settled = false;
    bool ok = false;
    std::string json;
};
shell::InvokeResolver recording_resolver(std::shared_ptr<Answer> answer);
shell::Invoke make_call(const shell::App& app, std::string command, shell::InvokeBody body,
                        std::shared_ptr<Answer> answer, std::string window = "splashscreen");

}  // namespace quorvel::testing
