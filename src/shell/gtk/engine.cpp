#include "shell/gtk/engine.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/gtk/gtk_backend.h"
#include "shell/own_origin.h"
#include "shell/served_page.h"

namespace quorvel::shell::gtk {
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

void on_initialize_extensions(WebKitWebContext* context, gpointer data) {
    webkit_web_context_set_web_extensions_directory(context, static_cast<const char*>(data));
}

void finish_not_found(WebKitURISchemeRequest* request) {
    const auto error = GRef<GError>::adopt(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// The shell's answer to a request of its own origin, as a response of the engine.
void on_own_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autofree char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    std::string path = decoded ? decoded : "";
    auto answer = respond_to_own_request(backend->core()->context(), uri ? uri : "", std::move(path));
    if (!answer) return finish_not_found(request);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    auto* body = new std::vector<std::uint8_t>(std::move(answer->body));
    const auto bytes = GRef<GBytes>::adopt(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        body));
    const auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response = GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(answer->content_type).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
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

}  // namespace

Outcome Engine::prepare(const GeneratedContext& context, GtkBackend* backend) {
    static std::string extension_dir = extension_directory();
    if (!std::filesystem::exists(std::filesystem::path(extension_dir) / kExtensionFile))
        return fail("the page-call extension is missing from " + extension_dir);

    // Each application keeps its web storage and cookies under its own identifier.
    const std::string& id = context.configuration.identifier;
    g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    g_autofree char* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    auto manager = GRef<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    g_signal_connect(context_.get(), "initialize-web-extensions", G_CALLBACK(on_initialize_extensions),
                     const_cast<char*>(extension_dir.c_str()));
    webkit_web_context_register_uri_scheme(context_.get(), kOwnScheme, on_own_scheme_request, backend, nullptr);
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kOwnScheme);
    // Remote pages may neither load nor frame the shell's own pages.
    webkit_security_manager_register_uri_scheme_as_local(security, kOwnScheme);

    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (context.page_scripts) {
        for (std::string_view text : *context.page_scripts) {
            std::string script(text);
            g_autoptr(WebKitUserScript) user_script =
                webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content_.get(), user_script);
        }
    }
    return {};
}

WebKitWebView* Engine::new_view() const {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content_.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A page the engine restored from its history would keep its call object, but the shell
    // lets go of a document (its listeners too) once its frame shows another: going back
    // loads the page again, as a new document that has its calls and listeners anew.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    return view;
}

}  // namespace quorvel::shell::gtk
