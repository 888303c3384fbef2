// The running application as the program sees it: window lookup by label, managed
// state by type, events to the pages, work posted to the main thread, exit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/config.h"
#include "url/url.h"

namespace quorvel::shell {

class AppCore;
class Window;

// A cheap, copyable handle; every copy refers to the same application.
class App {
public:
    explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    // The live window with this label (exact bytes), from any thread.
    std::optional<Window> get_window(std::string_view label) const;

    // Stores value under its type. A second insert of a type keeps the first value
    // and returns false.
    template <class T>
    bool manage(T value) const {
        return manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
    }
    // The stored value of type T, valid for the application's life, or null.
    template <class T>
    T* try_state() const {
        return static_cast<T*>(state_erased(typeid(T)));
    }

    // Sends an event to every listening page of every web view, from any thread.
    Outcome emit(std::string_view event, const nlohmann::json& payload) const;
    Outcome emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) const;

    // Runs task on the main thread: at once when called there, queued otherwise.
    Outcome run_on_main_thread(std::function<void()> task) const;

    // Asks the event loop to end the process with this code once the current callback
    // has returned.
    void exit(int code) const;

    const Configuration& config() const;
    AppCore& core() const { return *core_; }

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    void* state_erased(std::type_index type) const;

    std::shared_ptr<AppCore> core_;
};

class Window {
public:
    Window(App app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

    const std::string& label() const { return label_; }
    const App& app() const { return app_; }

    // On the main thread these act within the call; from other threads they are queued.
    Outcome show() const;
    Outcome set_focus() const;
    Outcome navigate(const url::Url& url) const;
    // Always queued: the window goes once the current callback has returned.
    Outcome close() const;

    // Sends through this window to every web view; the window is not a filter.
    Outcome emit(std::string_view event, const nlohmann::json& payload) const { return app_.emit(event, payload); }

private:
    App app_;
    std::string label_;
};

// The web view a page-load event or a page call comes from.
struct Webview {
    std::string label;
    App app;
};

}  // namespace quorvel::shell
