// The window shell over GTK 3 and WebKitGTK. Its parts, by job: the engine's set-up and the
// shell's own pages (engine.cpp), the page channel (page_channel.cpp), a view's loads and the
// end of its web process (view_loads.cpp), windows and popups (windows.cpp); here, the rest.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_core.h"
#include "shell/backend.h"
#include "shell/gtk/engine.h"

namespace quorvel::shell::gtk {

struct WindowEntry;

class GtkBackend final : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    // Set once, before the loop runs; the core outlives the loop.
    void attach(AppCore* core) { core_ = core; }

    // The engine pieces shared by every web view: storage, the own-page scheme, the
    // extension that carries page calls, the injected page scripts.
    Outcome prepare(const GeneratedContext& context);
    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    void post(std::function<void()> task) override;
    Outcome create_window(const WindowSettings& settings) override;
    Outcome show_window(const std::string& label) override;
    Outcome focus_window(const std::string& label) override;
    Outcome close_window(const std::string& label) override;
    Outcome navigate(const std::string& label, const url::Url& url) override;
    void deliver_callback(const std::string& webview, const FrameRef& frame, std::uint64_t handler,
                          const std::string& json) override;
    void exit(int code) override;

    int exit_code() const { return exit_code_; }
    // A configured window's view, or else a popup's.
    WebKitWebView* web_view(const std::string& label) const;
    // The id of the web process a view's page lives in, once announced; 0 before.
    std::uint64_t web_process(const std::string& label) const;
    AppCore* core() const { return core_; }

    // The windows a page opened (window.open), by their labels, which no configured
    // window and no grant pattern has: their pages may call nothing.
    std::vector<std::string> popup_labels() const;
    GtkWidget* popup_window(const std::string& label) const;

    // Test builds hook in here to observe the running shell; the shipped program sets nothing.
    static std::function<void(GtkBackend&)>& started_observer();
    // Called for every web view as it is made (configured and opened by a page), before
    // it loads anything, with its window's label.
    static std::function<void(WebKitWebView*, const std::string&)>& view_observer();

    // The engine asks for a view for the page's window.open; the new window shows once
    // the engine says it is ready.
    GtkWidget* open_popup(WindowEntry& opener);
    // A configured window went: the windows its pages opened go with it.
    void close_popups_of(const WindowEntry& owner);
    void forget_closed_popups();

private:
    WindowEntry* find(const std::string& label) const;
    WindowEntry* find_popup(const std::string& label) const;

    std::thread::id main_thread_;
    AppCore* core_ = nullptr;
    Engine engine_;
    std::vector<std::unique_ptr<WindowEntry>> windows_;
    std::vector<std::unique_ptr<WindowEntry>> popups_;
    unsigned next_popup_ = 1;
    int exit_code_ = 0;
};

}  // namespace quorvel::shell::gtk
