#include "shell/gtk/gtk_backend.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "shell/documents.h"
#include "shell/gtk/ipc_protocol.h"
#include "shell/own_origin.h"
#include "shell/served_page.h"

namespace quorvel::shell::gtk {

struct GtkBackend::WindowEntry {
    GtkBackend* backend = nullptr;
    std::string label;
    // A window a page opened: the configured window it belongs to (through every
    // window.open in between), and which it goes with. Null for a configured window.
    WindowEntry* owner = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The engine reports a failed navigation before its finished event, also one that
    // failed after its document was committed (stopped, or a subresource cancelled).
    bool load_failed = false;
    std::string failed_uri;
    // The address of the document the current navigation committed. By the time its
    // finished event arrives the view may already show the address of a newer request.
    std::string committed_uri;
    // The documents its frames show, as announced, and the main frame's as committed.
    ShownDocuments documents;
    // The web process its page lives in, as the extension announced it (0: not yet).
    std::uint64_t web_process = 0;
};

namespace {

// The extension lives in the program's private library folder, at this place relative
// to the executable's folder: the same in the build tree, an installed tree and one
// moved elsewhere as a whole. The engine loads every module of that folder.
constexpr char kExtensionFolder[] = "../lib/quorvel/web-extensions";
constexpr char kExtensionFile[] = "libquorvel-webext.so";

std::string extension_directory() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return kExtensionFolder;
    exe[n] = '\0';
    return (std::filesystem::path(exe).parent_path() / kExtensionFolder).lexically_normal().string();
}

std::optional<url::Url> parse_or_none(const char* text) {
    if (!text) return std::nullopt;
    auto url = url::Url::parse(text);
    if (!url) return std::nullopt;
    return std::move(url).value();
}

void on_initialize_extensions(WebKitWebContext* context, gpointer data) {
    webkit_web_context_set_web_extensions_directory(context, static_cast<const char*>(data));
}

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The shell's answer to a request of its own origin, as a response of the engine.
void on_own_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    std::string path = decoded ? decoded : "";
    g_free(decoded);
    auto answer = respond_to_own_request(backend->core()->context(), uri ? uri : "", std::move(path));
    if (!answer) return finish_not_found(request);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    auto* body = new std::vector<std::uint8_t>(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(answer->content_type).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    AppCore* core = entry->backend->core();
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            entry->load_failed = false;
            entry->failed_uri.clear();
            entry->committed_uri.clear();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(view);
            entry->committed_uri = uri ? uri : "";
            entry->documents.committed(entry->committed_uri);
            if (auto url = parse_or_none(uri))
                core->page_load(entry->label, PageLoadEvent{PageLoadKind::Started, std::move(*url), false});
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            // A navigation that committed a document has loaded it, whatever then became of
            // its subresources or of the rest of the load (a page may stop it itself). One
            // that committed nothing loaded nothing, whether the engine called it failed or
            // it was simply replaced by a newer request.
            const bool failed = entry->committed_uri.empty();
            const char* uri = !failed              ? entry->committed_uri.c_str()
                              : entry->load_failed ? entry->failed_uri.c_str()
                                                   : webkit_web_view_get_uri(view);
            if (auto url = parse_or_none(uri))
                core->page_load(entry->label, PageLoadEvent{PageLoadKind::Finished, std::move(*url), failed});
            break;
        }
        default: break;
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    entry->load_failed = true;
    entry->failed_uri = failing_uri ? failing_uri : "";
    // Handled: the engine's own error page would be a new, successful load of the
    // failing address, indistinguishable from the application having loaded.
    return TRUE;
}

constexpr char kMalformedCall[] = "malformed call";

void reply(WebKitUserMessage* message, bool ok, const std::string& json) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(AnswerMessage::kName, AnswerMessage{ok, json}.encode().get()));
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    GtkBackend* backend = entry->backend;
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_strcmp0(name, DocumentMessage::kName) == 0) {
        const auto shown = DocumentMessage::decode(parameters);
        if (!shown) return FALSE;
        entry->documents.announce(shown->frame, {shown->document, shown->address, shown->main_frame, shown->opaque});
        backend->core()->document_replaced(entry->label, FrameRef{shown->frame, shown->document});
        return TRUE;
    }
    if (g_strcmp0(name, ProcessMessage::kName) == 0) {
        const auto process = ProcessMessage::decode(parameters);
        if (!process) return FALSE;
        entry->web_process = process->process;
        return TRUE;
    }
    if (g_strcmp0(name, FrameGoneMessage::kName) == 0) {
        const auto gone = FrameGoneMessage::decode(parameters);
        if (!gone) return FALSE;
        entry->documents.forget(gone->frame);
        backend->core()->frame_gone(entry->label, gone->frame);
        return TRUE;
    }
    if (g_strcmp0(name, CallMessage::kName) != 0) return FALSE;

    auto held = GRef<WebKitUserMessage>::share(message);
    InvokeResolver resolver([backend, held](bool ok, std::string json) {
        if (backend->is_main_thread()) return reply(held.get(), ok, json);
        backend->post([held, ok, json = std::move(json)] { reply(held.get(), ok, json); });
    });
    auto call = CallMessage::decode(parameters, webkit_user_message_get_fd_list(message));
    if (!call) {
        resolver.reject(kMalformedCall);
        return TRUE;
    }
    CallPayload payload;
    if (call->is_bytes) {
        payload = std::move(call->bytes);
    } else if (!call->arrays.empty()) {
        std::vector<CallAttachment> attachments;
        attachments.reserve(call->arrays.size());
        for (auto& array : call->arrays) attachments.push_back({array.array, std::move(array.bytes)});
        payload = CallText{std::move(call->json), std::move(attachments)};
    } else {
        payload = std::move(call->json);
    }

    // Only a document the web process announced, and only while its frame still shows it.
    auto origin = entry->documents.caller(call->frame, call->document);
    if (!origin) {
        resolver.reject(origin.error());
        return TRUE;
    }
    CallSource source{entry->label, entry->label, std::move(origin).value(), FrameRef{call->frame, call->document}};
    backend->core()->handle_call(std::move(call->command), std::move(payload), std::move(source), std::move(resolver));
    return TRUE;
}

// The shell has no use for downloads, and a page may start one without a click (a frame
// sent to an attachment, a download link it clicks itself): each is cancelled as it starts,
// before it has a destination, and never given one, so nothing is written anywhere.
gboolean on_download_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_destination), nullptr);
    webkit_download_cancel(download);
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    entry->backend->close_popups_of(*entry);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    entry->window = nullptr;
    entry->backend->core()->window_closed(entry->label);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    auto* opener = static_cast<GtkBackend::WindowEntry*>(data);
    return opener->backend->open_popup(*opener);
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    if (!entry->window) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0)
        gtk_window_resize(GTK_WINDOW(entry->window), geometry.width, geometry.height);
    gtk_widget_show(entry->window);
}

// The page's window.close(), which the engine allows only in a window a page opened.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    if (entry->window) gtk_widget_destroy(entry->window);
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    const char* title = webkit_web_view_get_title(view);
    if (entry->window) gtk_window_set_title(GTK_WINDOW(entry->window), title ? title : "");
}

void on_popup_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    entry->window = nullptr;
    entry->view = nullptr;  // it goes with its window
    // Not while the owner's destruction walks the list.
    GtkBackend* backend = entry->backend;
    backend->post([backend] { backend->forget_closed_popups(); });
}

void set_icon(GtkWindow* window, const Icon& icon) {
    if (icon.width == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

ProcessEndReason end_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return ProcessEndReason::exceeded_memory_limit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return ProcessEndReason::terminated_on_request;
        case WEBKIT_WEB_PROCESS_CRASHED: break;
    }
    return ProcessEndReason::crashed;
}

// Without a handler the view keeps the last picture of its page for good: no new process,
// no reload, no page calls. Its documents went with the process; the shell says how the
// view comes back.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
    entry->documents = ShownDocuments{};
    const ProcessEnd end{end_reason(reason), std::exchange(entry->web_process, 0)};
    const Recovery recovery = entry->backend->core()->web_process_ended(entry->label, entry->owner != nullptr, end);
    if (recovery.step == Recovery::Step::close_window) {
        if (entry->window) gtk_widget_destroy(entry->window);
        return;
    }
    webkit_web_view_load_uri(view, recovery.address.c_str());
}

// What every web view of the application is watched for, configured or opened by a page:
// its loads (what it committed decides whose calls its main frame may make), its page
// calls, the windows its pages open, and the end of its web process.
void connect_view(GtkBackend::WindowEntry* entry) {
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry);
    g_signal_connect(entry->view, "load-failed", G_CALLBACK(on_load_failed), entry);
    g_signal_connect(entry->view, "user-message-received", G_CALLBACK(on_user_message), entry);
    g_signal_connect(entry->view, "create", G_CALLBACK(on_create), entry);
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), entry);
}

}  // namespace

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

Outcome GtkBackend::prepare(const GeneratedContext& context) {
    static std::string extension_dir = extension_directory();
    if (!std::filesystem::exists(std::filesystem::path(extension_dir) / kExtensionFile))
        return fail("the page-call extension is missing from " + extension_dir);

    // Each application keeps its web storage and cookies under its own identifier.
    const std::string& id = context.configuration.identifier;
    char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    char* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    auto manager = GRef<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    g_free(cache_dir);
    g_free(data_dir);

    web_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    g_signal_connect(web_context_.get(), "initialize-web-extensions", G_CALLBACK(on_initialize_extensions),
                     const_cast<char*>(extension_dir.c_str()));
    webkit_web_context_register_uri_scheme(web_context_.get(), kOwnScheme, on_own_scheme_request, this, nullptr);
    g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kOwnScheme);
    // Remote pages may neither load nor frame the shell's own pages.
    webkit_security_manager_register_uri_scheme_as_local(security, kOwnScheme);

    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (context.page_scripts) {
        for (std::string_view text : *context.page_scripts) {
            std::string script(text);
            WebKitUserScript* user_script =
                webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content_.get(), user_script);
            webkit_user_script_unref(user_script);
        }
    }
    return {};
}

Outcome GtkBackend::create_window(const WindowSettings& settings) {
    if (find(settings.label)) return fail("a webview with label `" + settings.label + "` already exists");

    auto entry = std::make_unique<WindowEntry>();
    entry->backend = this;
    entry->label = settings.label;
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                               "user-content-manager", content_.get(), nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(entry->view);
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    // A page the engine restored from its history would keep its call object, but the shell
    // lets go of a document (its listeners too) once its frame shows another: going back
    // loads the page again, as a new document that has its calls and listeners anew.
    webkit_settings_set_enable_page_cache(view_settings, FALSE);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry->window = GTK_WIDGET(window);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_role(window, settings.label.c_str());
    const int width = static_cast<int>(settings.width), height = static_cast<int>(settings.height);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, settings.resizable);
    if (!settings.resizable) gtk_widget_set_size_request(entry->window, width, height);
    if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_keep_above(window, settings.always_on_top);
    set_icon(window, core_->context().window_icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    gtk_widget_show(GTK_WIDGET(entry->view));

    WindowEntry* raw = entry.get();
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), raw);
    connect_view(raw);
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
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry->window = GTK_WIDGET(window);
    gtk_window_set_role(window, entry->label.c_str());
    gtk_window_set_default_size(window, 800, 600);
    set_icon(window, core_->context().window_icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    gtk_widget_show(GTK_WIDGET(entry->view));

    WindowEntry* raw = entry.get();
    g_signal_connect(window, "destroy", G_CALLBACK(on_popup_destroy), raw);
    connect_view(raw);
    g_signal_connect(entry->view, "ready-to-show", G_CALLBACK(on_ready_to_show), raw);
    g_signal_connect(entry->view, "close", G_CALLBACK(on_view_close), raw);
    g_signal_connect(entry->view, "notify::title", G_CALLBACK(on_title_changed), raw);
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

namespace {

// The entry of a window that still exists, by its label.
GtkBackend::WindowEntry* live_entry(const std::vector<std::unique_ptr<GtkBackend::WindowEntry>>& entries,
                                    const std::string& label) {
    for (const auto& entry : entries)
        if (entry->label == label && entry->window) return entry.get();
    return nullptr;
}

}  // namespace

GtkBackend::WindowEntry* GtkBackend::find(const std::string& label) const { return live_entry(windows_, label); }

GtkBackend::WindowEntry* GtkBackend::find_popup(const std::string& label) const { return live_entry(popups_, label); }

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
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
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

void GtkBackend::deliver_callback(const std::string& webview, const FrameRef& frame, std::uint64_t handler,
                                  const std::string& json) {
    WindowEntry* entry = find(webview);
    if (!entry) return;
    const CallbackMessage callback{frame.frame, frame.document, handler, json};
    webkit_web_view_send_message_to_page(entry->view,
                                         webkit_user_message_new(CallbackMessage::kName, callback.encode().get()),
                                         nullptr, nullptr, nullptr);
}

void GtkBackend::exit(int code) {
    exit_code_ = code;
    gtk_main_quit();
}

}  // namespace quorvel::shell::gtk
