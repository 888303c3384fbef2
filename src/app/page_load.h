// When the main window's load counts as done, and what happens then.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/page_load_event.h"

namespace quorvel::app {

// Shared between the main thread and the load watchdogs.
struct PageLoadState {
    explicit PageLoadState(std::string target) : url(std::move(target)) {}

    const std::string url;  // the target address; never changes, read without a lock
    std::atomic<bool> loaded{false};
};

// How the record is kept in the application's managed state (looked up by this type).
using PageLoadHandle = std::shared_ptr<PageLoadState>;

// The page-load hook, for every page-load event of every web view.
void handle_main_page_loaded(const shell::Webview& webview, const shell::PageLoadEvent& event);

// Whether a finished load at `loaded` counts as the application having loaded from `target`.
bool is_accepted_app_url(std::string_view target, std::string_view loaded);

// The one-shot task the hook posts to the main thread: runs finish_app_load.
std::function<void()> page_loaded_task(shell::App app, PageLoadHandle state);

// Marks the load as done, shows and focuses "main", closes "splashscreen".
void finish_app_load(const shell::App& app, PageLoadState& state);

}  // namespace quorvel::app
