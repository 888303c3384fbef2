// Linked only into test builds: lets an end-to-end test look into the running shell
// through a Unix socket named by QUORVEL_TEST_PROBE. One JSON request per line, one
// JSON answer per line:
//   {"op":"eval","window":"splashscreen","js":"return document.title"}
//       -> {"ok":true,"value":…} (the body of an async function, so it may await)
//   {"op":"emit","event":"splash-status","payload":…}  -> {"ok":true}
//   {"op":"windows"}                                    -> {"ok":true,"value":["main",…]}
//   {"op":"snapshot","window":"splashscreen","path":"/abs/file.png"}
//       -> {"ok":true,"value":{"width":…,"height":…}} (the view as the engine draws it, as PNG)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/gtk/gtk_backend.h"

namespace quorvel::shell::gtk {
namespace {

using nlohmann::json;

// Every failed request answers {"ok":false,"error":text}.
json failure(const std::string& text) { return json{{"ok", false}, {"error", text}}; }

using Answer = std::shared_ptr<std::promise<json>>;

// Answers once: the engine's result, or a time-out for a document that went away in the
// middle of an evaluation (the engine then never reports back).
struct Evaluation {
    // Shared between the socket thread, which waits on its future, and the main-thread callbacks
    // that fill it.
    Answer answer;
    // Both the engine's callback and the time-out may settle. Setting a promise twice would throw
    // std::future_error, so the second is ignored.
    bool answered = false;
    void settle(json value) {
        if (answered) return;
        answered = true;
        answer->set_value(std::move(value));
    }
};

constexpr guint kEvaluationSeconds = 20;

// data is a heap shared_ptr made by handle. It is copied out and freed here, while the time-out
// holds its own copy of the Evaluation.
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
    // An undefined result answers value null. Text that doesn't parse becomes a discarded value
    // rather than an exception.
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

// Owned from here, so the Snapshot is freed on every return path.
void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Snapshot> snapshot(static_cast<Snapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        snapshot->answer->set_value(failure(error ? error->message : "snapshot failed"));
        g_clear_error(&error);
        return;
    }
    // The size is read before the surface is destroyed. A failed write answers with cairo's status
    // text instead of the size.
    const cairo_status_t written = cairo_surface_write_to_png(surface, snapshot->path.c_str());
    const json size{{"width", cairo_image_surface_get_width(surface)},
                    {"height", cairo_image_surface_get_height(surface)}};
    cairo_surface_destroy(surface);
    snapshot->answer->set_value(written == CAIRO_STATUS_SUCCESS ? json{{"ok", true}, {"value", size}}
                                                                : failure(cairo_status_to_string(written)));
}

// Runs on the main thread.
void handle(GtkBackend& backend, const json& request, const Answer& answer) {
    // A request without "op" falls through to "unknown op".
    const std::string op = request.value("op", "");
    if (op == "windows") {
        json labels = json::array();
        // Only these two labels are probed; windows a page opened never appear in the list.
        for (const char* label : {"splashscreen", "main"})
            if (backend.web_view(label)) labels.push_back(label);
        return answer->set_value(json{{"ok", true}, {"value", labels}});
    }
    if (op == "emit") {
        auto sent = backend.core()->handle().emit(request.value("event", ""), request.value("payload", json()));
        return answer->set_value(sent ? json{{"ok", true}} : failure(sent.error()));
    }
    if (op == "eval") {
        WebKitWebView* view = backend.web_view(request.value("window", ""));
        if (!view) return answer->set_value(failure("no such window"));
        // Three holders share it: the engine's callback, the time-out, and this scope until it
        // returns.
        auto evaluation = std::make_shared<Evaluation>(Evaluation{answer});
        const std::string body = request.value("js", "");
        // A length of -1 means the text runs to its NUL. The text is the body of an async
        // function, so it may await.
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_evaluated, new std::shared_ptr<Evaluation>(evaluation));
        // The time-out fires even after an answer and then does nothing. Its destroy notifier
        // frees its shared_ptr once the source is removed.
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, kEvaluationSeconds,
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

// Runs on its own thread and serves one connection at a time. Each request is posted to the main
// loop and waited for before the next is read, so answers come back in request order.
void serve(GtkBackend* backend, int listener) {
    while (true) {
        int connection = accept(listener, nullptr, nullptr);
        // A failed accept is simply tried again.
        if (connection < 0) continue;
        std::string buffer;
        char chunk[65536];
        while (true) {
            ssize_t n = read(connection, chunk, sizeof chunk);
            // End of input or a read error closes the connection; any partial line without a
            // newline is dropped.
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = buffer.find('\n')) != std::string::npos) {
                // Parsed without exceptions: bad JSON becomes a discarded value.
                json request = json::parse(buffer.substr(0, newline), nullptr, false);
                buffer.erase(0, newline + 1);
                auto answer = std::make_shared<std::promise<json>>();
                auto future = answer->get_future();
                backend->post([backend, request, answer] { handle(*backend, request, answer); });
                // Blocks until the main thread answers, up to kEvaluationSeconds for an eval that
                // never reports back.
                std::string line = future.get().dump() + "\n";
                for (std::size_t sent = 0; sent < line.size();) {
                    ssize_t w = write(connection, line.data() + sent, line.size() - sent);
                    // A failed write abandons the rest of this answer, but the connection keeps
                    // reading.
                    if (w <= 0) break;
                    sent += static_cast<std::size_t>(w);
                }
            }
        }
        close(connection);
    }
}

// Called as the started observer, from the loop's first turn once the core has started.
void start(GtkBackend& backend) {
    const char* path = std::getenv("QUORVEL_TEST_PROBE");
    // Unset or empty: no probe is started.
    if (!path || !*path) return;
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short by snprintf.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    // Removes a socket file left by an earlier run, which would otherwise make bind fail.
    unlink(path);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
        std::perror("test probe");
        return;
    }
    // Detached: it serves for as long as the process runs and holds the backend's address
    // throughout.
    std::thread(serve, &backend, listener).detach();
}

// Runs during static initialisation, so linking this file alone installs start as the observer.
const bool registered = [] {
    GtkBackend::started_observer() = start;
    return true;
}();

}  // namespace
}  // namespace quorvel::shell::gtk
