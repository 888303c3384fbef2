/*
 * Implements the backend's lookups, its hand-off of work to the GTK loop and its exit. Configured
 * windows and popups live in two owning lists, searched by label, and entries whose window is null
 * count as gone. The observers are function-local statics, made on first use and shared by every
 * backend.
 */
#include "shell/gtk/gtk_backend.h"

#include <utility>

#include "shell/gtk/window_entry.h"

namespace quorvel::shell::gtk {
namespace {

// Returning G_SOURCE_REMOVE runs the task only once; GLib then calls delete_task with the same
// pointer to free it.
gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The entry of a window that still exists, by its label.
WindowEntry* live_entry(const std::vector<std::unique_ptr<WindowEntry>>& entries, const std::string& label) {
    for (const auto& entry : entries)
        if (entry->label == label && entry->window) return entry.get();
    return nullptr;
}

}  // namespace

// is_main_thread compares against this id, so it is true only on the thread that built the
// backend.
GtkBackend::GtkBackend() : main_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() = default;

std::function<void(GtkBackend&)>& GtkBackend::started_observer() {
    static std::function<void(GtkBackend&)> observer;
    return observer;
}

std::function<void(WebKitWebView*, const std::string&)>& GtkBackend::view_observer() {
    static std::function<void(WebKitWebView*, const std::string&)> observer;
    return observer;
}

Outcome GtkBackend::prepare(const GeneratedContext& context) { return engine_.prepare(context, this); }

std::vector<std::string> GtkBackend::popup_labels() const {
    std::vector<std::string> labels;
    for (const auto& popup : popups_)
        if (popup->window) labels.push_back(popup->label);
    return labels;
}

GtkWidget* GtkBackend::popup_window(const std::string& label) const {
    WindowEntry* entry = find_popup(label);
    return entry ? entry->window : nullptr;
}

WindowEntry* GtkBackend::find(const std::string& label) const { return live_entry(windows_, label); }

WindowEntry* GtkBackend::find_popup(const std::string& label) const { return live_entry(popups_, label); }

// Configured windows are searched before popups, so a label found in both resolves to the
// configured window.
std::uint64_t GtkBackend::web_process(const std::string& label) const {
    WindowEntry* entry = find(label);
    if (!entry) entry = find_popup(label);
    return entry ? entry->web_process : 0;
}

WebKitWebView* GtkBackend::web_view(const std::string& label) const {
    WindowEntry* entry = find(label);
    if (!entry) entry = find_popup(label);
    return entry ? entry->view : nullptr;
}

void GtkBackend::post(std::function<void()> task) {
    // The task is moved to the heap because the idle source outlives this call; delete_task frees
    // it once the source is destroyed.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

void GtkBackend::exit(int code) {
    // Stored before the loop is asked to quit, so exit_code() can be read once gtk_main returns.
    exit_code_ = code;
    gtk_main_quit();
}

}  // namespace quorvel::shell::gtk
