// Linked only into test builds: lets an end-to-end test look into the running shell
// through a Unix socket named by QUORVEL_TEST_PROBE. One JSON request per line, one
// JSON answer per line:
//   {"op":"eval","window":"splashscreen","js":"return document.title"}
//       -> {"ok":true,"value":…} (the body of an async function, so it may await)
//   {"op":"emit","event":"splash-status","payload":…}  -> {"ok":true}
//   {"op":"windows"}                                    -> {"ok":true,"value":["main",…]}
//   {"op":"mapped"}  -> {"ok":true,"value":["main"]}: those of them the toolkit has mapped.
//   {"op":"listeners","event":"splash-status"}  -> {"ok":true,"value":["splashscreen",…]}:
//       the web view of each page listener of the event, in order of listening.
//   {"op":"snapshot","window":"splashscreen","path":"/abs/file.png"}
//       -> {"ok":true,"value":{"width":…,"height":…}} (the view as the engine draws it, as PNG)
//   {"op":"popups"}  -> {"ok":true,"value":[{"label":"popup-1","title":…,"mapped":true,
//       "app_window":false},…]}: the windows pages opened, and whether App::get_window finds
//       them; "eval", "navigate" and "close" take their labels too.
//   {"op":"navigate","window":"main","url":"quorvel://localhost/app/x"}  -> {"ok":true}
//   {"op":"close","window":"popup-1"}  -> {"ok":true} (as the user's close button does)
//   {"op":"prints"}   -> {"ok":true,"value":[{"window":…,"uri":…},…]}: every print request
//       of every view. Answered without a dialog, unless {"op":"print_dialog","engine":true}
//       lets the engine show its dialog as the shipped program does.
//   {"op":"dialogs"}  -> {"ok":true,"value":[{"window":…,"type":"prompt","message":…,
//       "default":…},…]}: every alert, confirm and prompt, answered at once without a
//       dialog: {"op":"dialog_answers","prompt":"2" (null: cancelled),"confirm":true}
//       sets the answers (at first a cancelled prompt and a refused confirm), and
//       {"op":"dialog_answers","engine":true} lets the engine show its dialogs instead.
//   {"op":"calls"}    -> {"ok":true,"value":[{"command":…,"window":…,"answered":true,
//       "ok":false,"answer":…,"delivered":true},…]}: every page call, in order of arrival.
//   {"op":"hold_answers"} / {"op":"release_answers"}: answers of page calls are kept from
//       their pages from then on (they still show in "calls") until released.
//   {"op":"web_process","window":"main"}  -> {"ok":true,"value":4242}: the id of the web
//       process the view's page lives in, as the extension announced it (0: not yet).
//   {"op":"online"}  -> {"ok":true}: documents made from then on see navigator.onLine true,
//       as on a till with its network, whatever the network the test runs in.
//   {"op":"stop_recovery_clock"}  -> {"ok":true}: the ends of the views' web processes count
//       from then on as if at one moment, however long the machine takes to bring a view back.
// Test builds also send every request to a host outside the loopback range to a closed
// loopback port, and each page records the policy refusals it meets in
// window.__quorvelProbeViolations.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/gtk_backend.h"

namespace quorvel::shell::gtk {
namespace {

using nlohmann::json;

json failure(const std::string& text) { return json{{"ok", false}, {"error", text}}; }

using Answer = std::shared_ptr<std::promise<json>>;

// What the views and the call path reported, and how the probe answers them. Print and
// dialog requests arrive on the main thread; call answers may come from any thread.
struct Records {
    std::mutex mutex;
    json prints = json::array();
    json dialogs = json::array();
    json calls = json::array();
    bool engine_print_dialog = false;
    std::optional<std::string> prompt_answer;
    bool confirm_answer = false;
    bool engine_script_dialogs = false;
    bool holding = false;
    std::vector<std::function<void()>> held;
};

Records& records() {
    static Records instance;
    return instance;
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer data) {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    r.prints.push_back(
        {{"window", *static_cast<std::string*>(data)}, {"uri", text_or_empty(webkit_web_view_get_uri(view))}});
    return r.engine_print_dialog ? FALSE : TRUE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    json record{{"window", *static_cast<std::string*>(data)},
                {"message", text_or_empty(webkit_script_dialog_get_message(dialog))}};
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: record["type"] = "alert"; break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            record["type"] = "confirm";
            webkit_script_dialog_confirm_set_confirmed(dialog, r.confirm_answer);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            record["type"] = "prompt";
            record["default"] = text_or_empty(webkit_script_dialog_prompt_get_default_text(dialog));
            if (r.prompt_answer) webkit_script_dialog_prompt_set_text(dialog, r.prompt_answer->c_str());
            break;
    }
    r.dialogs.push_back(std::move(record));
    return r.engine_script_dialogs ? FALSE : TRUE;
}

// The probe's own loopback-only rule and its policy-refusal recorder: set up once,
// before the first view loads anything.
void prepare_engine(WebKitWebView* view) {
    static bool done = false;
    if (done) return;
    done = true;
    const char* loopback[] = {"localhost", "127.0.0.0/8", "::1", nullptr};
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", loopback);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(view),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    WebKitUserScript* recorder = webkit_user_script_new(
        "addEventListener('securitypolicyviolation', function (e) {"
        "  (window.__quorvelProbeViolations = window.__quorvelProbeViolations || [])"
        "    .push(e.violatedDirective + ' ' + e.blockedURI);"
        "}, true);",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), recorder);
    webkit_user_script_unref(recorder);
}

// Answers once: the engine's result, or a failure for a document that went away in the
// middle of an evaluation (the engine then never reports back): at once when the view
// commits its next document, or at the evaluation's bound.
struct Evaluation {
    Answer answer;
    bool answered = false;
    void settle(json value) {
        if (answered) return;
        answered = true;
        answer->set_value(std::move(value));
    }
};

// The evaluations still running in each view (main thread only).
std::map<WebKitWebView*, std::vector<std::weak_ptr<Evaluation>>>& running_evaluations() {
    static std::map<WebKitWebView*, std::vector<std::weak_ptr<Evaluation>>> instance;
    return instance;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto found = running_evaluations().find(view);
    if (found == running_evaluations().end()) return;
    // Sent before the new document came, each answer would have arrived before it.
    for (auto& weak : std::exchange(found->second, {}))
        if (auto evaluation = weak.lock()) evaluation->settle(failure("the document went away during the evaluation"));
}

void on_view_gone(gpointer view, GObject*) { running_evaluations().erase(static_cast<WebKitWebView*>(view)); }

void observe_view(WebKitWebView* view, const std::string& label) {
    prepare_engine(view);
    auto free_label = [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); };
    g_signal_connect_data(view, "print", G_CALLBACK(on_print), new std::string(label), free_label, GConnectFlags{});
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_object_weak_ref(G_OBJECT(view), on_view_gone, view);
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), new std::string(label), free_label,
                          GConnectFlags{});
}

InvokeResolver observe_call(const std::string& command, const CallSource& source, InvokeResolver resolver) {
    Records& r = records();
    std::size_t index = 0;
    {
        std::lock_guard lock(r.mutex);
        index = r.calls.size();
        r.calls.push_back({{"command", command}, {"window", source.window}, {"answered", false}, {"delivered", false}});
    }
    return InvokeResolver([index, resolver](bool ok, std::string text) {
        Records& answered = records();
        json answer = json::parse(text, nullptr, false);
        auto deliver = [index, resolver, ok, text, answer] {
            {
                Records& delivered = records();
                std::lock_guard lock(delivered.mutex);
                delivered.calls[index]["delivered"] = true;
            }
            if (ok)
                resolver.resolve_json(text);
            else
                resolver.reject(answer.is_string() ? answer.get<std::string>() : text);
        };
        std::unique_lock lock(answered.mutex);
        answered.calls[index]["answered"] = true;
        answered.calls[index]["ok"] = ok;
        answered.calls[index]["answer"] = answer;
        if (answered.holding) return answered.held.push_back(std::move(deliver));
        lock.unlock();
        deliver();
    });
}

json recorded(json Records::*list) {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    return json{{"ok", true}, {"value", r.*list}};
}

// An evaluation's bound: the test's, in QUORVEL_TEST_EVALUATION_MS.
guint evaluation_ms = 20000;

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<Evaluation> evaluation = std::move(*static_cast<std::shared_ptr<Evaluation>*>(data));
    delete static_cast<std::shared_ptr<Evaluation>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        evaluation->settle(failure(error ? error->message : "evaluation failed"));
        g_clear_error(&error);
        return;
    }
    json out{{"ok", true}, {"value", nullptr}};
    if (!jsc_value_is_undefined(value)) {
        char* text = jsc_value_to_json(value, 0);
        if (text) out["value"] = json::parse(text, nullptr, false);
        g_free(text);
    }
    g_object_unref(value);
    evaluation->settle(std::move(out));
}

struct Snapshot {
    Answer answer;
    std::string path;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Snapshot> snapshot(static_cast<Snapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        snapshot->answer->set_value(failure(error ? error->message : "snapshot failed"));
        g_clear_error(&error);
        return;
    }
    const cairo_status_t written = cairo_surface_write_to_png(surface, snapshot->path.c_str());
    const json size{{"width", cairo_image_surface_get_width(surface)},
                    {"height", cairo_image_surface_get_height(surface)}};
    cairo_surface_destroy(surface);
    snapshot->answer->set_value(written == CAIRO_STATUS_SUCCESS ? json{{"ok", true}, {"value", size}}
                                                                : failure(cairo_status_to_string(written)));
}

// Runs on the main thread.
void handle(GtkBackend& backend, const json& request, const Answer& answer) {
    const std::string op = request.value("op", "");
    if (op == "windows" || op == "mapped") {
        json labels = json::array();
        for (const char* label : {"splashscreen", "main"}) {
            WebKitWebView* view = backend.web_view(label);
            if (view && (op == "windows" || gtk_widget_get_mapped(gtk_widget_get_toplevel(GTK_WIDGET(view)))))
                labels.push_back(label);
        }
        return answer->set_value(json{{"ok", true}, {"value", labels}});
    }
    if (op == "listeners") {
        json webviews = json::array();
        for (const Listener& listener : backend.core()->events().matching(request.value("event", ""), std::nullopt))
            webviews.push_back(listener.webview);
        return answer->set_value(json{{"ok", true}, {"value", webviews}});
    }
    if (op == "popups") {
        json popups = json::array();
        for (const std::string& label : backend.popup_labels()) {
            GtkWidget* window = backend.popup_window(label);
            popups.push_back({{"label", label},
                              {"title", text_or_empty(gtk_window_get_title(GTK_WINDOW(window)))},
                              {"mapped", bool(gtk_widget_get_mapped(window))},
                              {"app_window", backend.core()->handle().get_window(label).has_value()}});
        }
        return answer->set_value(json{{"ok", true}, {"value", popups}});
    }
    if (op == "navigate" || op == "close") {
        WebKitWebView* view = backend.web_view(request.value("window", ""));
        if (!view) return answer->set_value(failure("no such window"));
        if (op == "navigate")
            webkit_web_view_load_uri(view, request.value("url", "").c_str());
        else
            gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
        return answer->set_value(json{{"ok", true}});
    }
    if (op == "web_process")
        return answer->set_value(json{{"ok", true}, {"value", backend.web_process(request.value("window", ""))}});
    if (op == "stop_recovery_clock") {
        backend.core()->recovery().set_clock([at = ViewRecovery::Clock::now()] { return at; });
        return answer->set_value(json{{"ok", true}});
    }
    if (op == "online") {
        WebKitWebView* view = backend.web_view("splashscreen");
        if (!view) view = backend.web_view("main");
        if (!view) return answer->set_value(failure("no window"));
        WebKitUserScript* online = webkit_user_script_new(
            "Object.defineProperty(Navigator.prototype, 'onLine', {configurable: true, get: () => true});",
            WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), online);
        webkit_user_script_unref(online);
        return answer->set_value(json{{"ok", true}});
    }
    if (op == "prints") return answer->set_value(recorded(&Records::prints));
    if (op == "dialogs") return answer->set_value(recorded(&Records::dialogs));
    if (op == "calls") return answer->set_value(recorded(&Records::calls));
    if (op == "print_dialog" || op == "dialog_answers" || op == "hold_answers" || op == "release_answers") {
        Records& r = records();
        std::vector<std::function<void()>> released;
        {
            std::lock_guard lock(r.mutex);
            if (op == "print_dialog") r.engine_print_dialog = request.value("engine", false);
            if (op == "dialog_answers") {
                const json prompt = request.value("prompt", json());
                r.prompt_answer = prompt.is_string() ? std::optional(prompt.get<std::string>()) : std::nullopt;
                r.confirm_answer = request.value("confirm", false);
                r.engine_script_dialogs = request.value("engine", false);
            }
            if (op == "hold_answers") r.holding = true;
            if (op == "release_answers") {
                r.holding = false;
                released.swap(r.held);
            }
        }
        for (auto& deliver : released) deliver();
        return answer->set_value(json{{"ok", true}});
    }
    if (op == "emit") {
        auto sent = backend.core()->handle().emit(request.value("event", ""), request.value("payload", json()));
        return answer->set_value(sent ? json{{"ok", true}} : failure(sent.error()));
    }
    if (op == "eval") {
        WebKitWebView* view = backend.web_view(request.value("window", ""));
        if (!view) return answer->set_value(failure("no such window"));
        auto evaluation = std::make_shared<Evaluation>(Evaluation{answer});
        auto& running = running_evaluations()[view];
        std::erase_if(running, [](const std::weak_ptr<Evaluation>& e) { return e.expired(); });
        running.push_back(evaluation);
        const std::string body = request.value("js", "");
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_evaluated, new std::shared_ptr<Evaluation>(evaluation));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, evaluation_ms,
            [](gpointer data) {
                (*static_cast<std::shared_ptr<Evaluation>*>(data))->settle(failure("evaluation did not finish"));
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Evaluation>(evaluation),
            [](gpointer data) { delete static_cast<std::shared_ptr<Evaluation>*>(data); });
        return;
    }
    if (op == "snapshot") {
        WebKitWebView* view = backend.web_view(request.value("window", ""));
        if (!view) return answer->set_value(failure("no such window"));
        // The visible region is what the user sees of the page in its window.
        webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     on_snapshot, new Snapshot{answer, request.value("path", "")});
        return;
    }
    answer->set_value(failure("unknown op"));
}

void serve(GtkBackend* backend, int listener) {
    while (true) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        std::string buffer;
        char chunk[65536];
        while (true) {
            ssize_t n = read(connection, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = buffer.find('\n')) != std::string::npos) {
                json request = json::parse(buffer.substr(0, newline), nullptr, false);
                buffer.erase(0, newline + 1);
                auto answer = std::make_shared<std::promise<json>>();
                auto future = answer->get_future();
                backend->post([backend, request, answer] { handle(*backend, request, answer); });
                std::string line = future.get().dump() + "\n";
                for (std::size_t sent = 0; sent < line.size();) {
                    ssize_t w = write(connection, line.data() + sent, line.size() - sent);
                    if (w <= 0) break;
                    sent += static_cast<std::size_t>(w);
                }
            }
        }
        close(connection);
    }
}

void start(GtkBackend& backend) {
    const char* path = std::getenv("QUORVEL_TEST_PROBE");
    if (!path || !*path) return;
    if (const char* bound = std::getenv("QUORVEL_TEST_EVALUATION_MS"); bound && *bound)
        evaluation_ms = static_cast<guint>(std::strtoul(bound, nullptr, 10));
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    unlink(path);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
        std::perror("test probe");
        return;
    }
    std::thread(serve, &backend, listener).detach();
}

const bool kRegistered = [] {
    GtkBackend::started_observer() = start;
    GtkBackend::view_observer() = observe_view;
    AppCore::call_observer() = observe_call;
    return true;
}();

}  // namespace
}  // namespace quorvel::shell::gtk
