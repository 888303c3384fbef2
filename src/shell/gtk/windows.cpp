// The backend's windows: those the context configures and those a page opens (window.open),
// both built by one function, and what becomes of each as it goes.
#include <string>
#include <utility>

#include "shell/app_core.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/page_channel.h"
#include "shell/gtk/view_loads.h"
#include "shell/gtk/window_entry.h"

namespace quorvel::shell::gtk {
namespace {

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    entry->backend->close_popups_of(*entry);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    entry->window = nullptr;
    entry->backend->core()->window_closed(entry->label);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    auto* opener = static_cast<WindowEntry*>(data);
    return opener->backend->open_popup(*opener);
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    if (!entry->window) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0)
        gtk_window_resize(GTK_WINDOW(entry->window), geometry.width, geometry.height);
    gtk_widget_show(entry->window);
}

// The page's window.close(), which the engine allows only in a window a page opened.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    if (entry->window) gtk_widget_destroy(entry->window);
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    const char* title = webkit_web_view_get_title(view);
    if (entry->window) gtk_window_set_title(GTK_WINDOW(entry->window), title ? title : "");
}

void on_popup_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    entry->window = nullptr;
    entry->view = nullptr;  // it goes with its window
    // Not while the owner's destruction walks the list.
    GtkBackend* backend = entry->backend;
    backend->post([backend] { backend->forget_closed_popups(); });
}

void set_icon(GtkWindow* window, const Icon& icon) {
    if (icon.width == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return;
    const auto pixbuf = GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
}

// What every web view of the application is watched for, configured or opened by a page:
// its loads (what it committed decides whose calls its main frame may make), its page
// calls, the windows its pages open, and the end of its web process.
void connect_view(WindowEntry* entry) {
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry);
    g_signal_connect(entry->view, "load-failed", G_CALLBACK(on_load_failed), entry);
    g_signal_connect(entry->view, "user-message-received", G_CALLBACK(on_user_message), entry);
    g_signal_connect(entry->view, "create", G_CALLBACK(on_create), entry);
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), entry);
}

// The window around an entry's view, configured or opened by a page: its role is the
// entry's label, it has the application's icon, and the view is watched from now on.
GtkWindow* build_window(WindowEntry& entry, const Icon& icon, GCallback on_destroy) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry.window = GTK_WIDGET(window);
    gtk_window_set_role(window, entry.label.c_str());
    set_icon(window, icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry.view));
    gtk_widget_show(GTK_WIDGET(entry.view));
    g_signal_connect(window, "destroy", on_destroy, &entry);
    connect_view(&entry);
    return window;
}

}  // namespace

Outcome GtkBackend::create_window(const WindowSettings& settings) {
    if (find(settings.label)) return fail("a webview with label `" + settings.label + "` already exists");

    auto entry = std::make_unique<WindowEntry>();
    entry->backend = this;
    entry->label = settings.label;
    entry->view = engine_.new_view();
    GtkWindow* window = build_window(*entry, core_->context().window_icon, G_CALLBACK(on_window_destroy));
    gtk_window_set_title(window, settings.title.c_str());
    const int width = static_cast<int>(settings.width), height = static_cast<int>(settings.height);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, settings.resizable);
    if (!settings.resizable) gtk_widget_set_size_request(entry->window, width, height);
    if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_keep_above(window, settings.always_on_top);

    WindowEntry* raw = entry.get();
    windows_.push_back(std::move(entry));
    if (auto& observe = view_observer()) observe(raw->view, raw->label);

    webkit_web_view_load_uri(raw->view, window_page_address(settings.url).c_str());
    // A hidden window still exists as a native window, as it would on other platforms.
    if (settings.visible)
        gtk_widget_show(raw->window);
    else
        gtk_widget_realize(raw->window);
    return {};
}

GtkWidget* GtkBackend::open_popup(WindowEntry& opener) {
    WindowEntry* owner = opener.owner ? opener.owner : &opener;
    if (!owner->window || !opener.view) return nullptr;

    auto entry = std::make_unique<WindowEntry>();
    entry->backend = this;
    entry->owner = owner;
    // A label no grant's window pattern matches ("main", "splashscreen"), and not one the
    // App knows: no grant admits the window's pages, and App::get_window never finds it.
    entry->label = "popup-" + std::to_string(next_popup_++);
    // Related: the same web process, settings, storage and injected scripts, and the
    // opener relation the page expects.
    entry->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener.view));
    GtkWindow* window = build_window(*entry, core_->context().window_icon, G_CALLBACK(on_popup_destroy));
    gtk_window_set_default_size(window, 800, 600);

    WindowEntry* raw = entry.get();
    g_signal_connect(raw->view, "ready-to-show", G_CALLBACK(on_ready_to_show), raw);
    g_signal_connect(raw->view, "close", G_CALLBACK(on_view_close), raw);
    g_signal_connect(raw->view, "notify::title", G_CALLBACK(on_title_changed), raw);
    popups_.push_back(std::move(entry));
    if (auto& observe = view_observer()) observe(raw->view, raw->label);
    return GTK_WIDGET(raw->view);
}

void GtkBackend::close_popups_of(const WindowEntry& owner) {
    for (const auto& popup : popups_)
        if (popup->owner == &owner && popup->window) gtk_widget_destroy(popup->window);
}

void GtkBackend::forget_closed_popups() {
    std::erase_if(popups_, [](const auto& popup) { return !popup->window; });
}

Outcome GtkBackend::show_window(const std::string& label) {
    WindowEntry* entry = find(label);
    if (!entry) return fail("window not found");
    gtk_widget_show(entry->window);
    return {};
}

Outcome GtkBackend::focus_window(const std::string& label) {
    WindowEntry* entry = find(label);
    if (!entry) return fail("window not found");
    gtk_window_present(GTK_WINDOW(entry->window));
    gtk_widget_grab_focus(GTK_WIDGET(entry->view));
    return {};
}

Outcome GtkBackend::close_window(const std::string& label) {
    WindowEntry* entry = find(label);
    if (!entry) return fail("window not found");
    GtkWidget* window = entry->window;
    entry->window = nullptr;  // no longer found, even while it goes
    gtk_widget_destroy(window);
    return {};
}

Outcome GtkBackend::navigate(const std::string& label, const url::Url& url) {
    WindowEntry* entry = find(label);
    if (!entry) return fail("window not found");
    webkit_web_view_load_uri(entry->view, url.str().c_str());
    return {};
}

}  // namespace quorvel::shell::gtk
