// Drives the real shell executable under a display: loopback web servers it loads from,
// the process itself, the test probe inside it, and its X windows as a user sees them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::e2e {

using namespace std::chrono_literals;

// How long a test waits for what the program reports. Every wait of the end-to-end tests
// is one of these: bounds, not expectations, since a wait ends as soon as its condition
// holds. They are set for a loaded 2-core machine and scaled at build time for slow
// builds (the sanitizers run the program and its web process several times slower).
struct Bounds {
    std::chrono::milliseconds start;   // the program up, its probe answering
    std::chrono::milliseconds load;    // the application's page loaded and shown
    std::chrono::milliseconds page;    // a page or window reaching a state after a step
    std::chrono::milliseconds answer;  // one probe request answered (an evaluation inside it: `page`)
    std::chrono::milliseconds exit;    // the program ended once asked to
};
const Bounds& bounds();

// The program's own load watchdog: the splash reports a slow load this long after start.
inline constexpr std::chrono::seconds kLoadWatchdog{25};

// A path of the test build's output folder.
std::string bin_path(const std::string& name);

// A text as a JavaScript string literal, for page code the tests write.
inline std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

// Polls until the condition holds or the time runs out; returns the last result.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

struct Response {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::map<std::string, std::string> headers;
    // Held back until released, to keep a load in progress.
    bool hold = false;
};

// A loopback HTTP/1.1 server on a port the kernel chose, one thread per connection,
// "Connection: close".
class HttpServer {
public:
    explicit HttpServer(std::string host = "127.0.0.1");
    // On a port of the test's choosing: only where that port is what a test is about, in a
    // network namespace of the test's own, so that no other test or program has it.
    HttpServer(std::string host, std::uint16_t port);
    ~HttpServer();

    void route(const std::string& path, Response response);
    // Paths no route has: the folder's files at their paths, with their content types,
    // and the entry page for "<app_base>" and every path below it that is no file, as
    // the production server of a single-page application answers.
    void serve_folder(const std::string& folder, const std::string& app_base = "/app",
                      const std::string& entry_page = "/index.html");
    void release_held();
    std::size_t hits(const std::string& path) const;
    std::uint16_t port() const { return port_; }
    // "http://<host>:<port>", by the address it listens on or by another name of it
    // ("localhost" is another origin than "127.0.0.1").
    std::string origin() const { return origin(host_); }
    std::string origin(const std::string& host_name) const;

private:
    void serve();
    void answer(int connection);
    std::optional<Response> from_folder(const std::string& path) const;

    std::string host_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::condition_variable released_changed_;
    std::map<std::string, Response> routes_;
    std::string folder_, app_base_, entry_page_;
    std::map<std::string, std::size_t> hits_;
    bool released_ = false;
    std::thread thread_;
    std::vector<std::thread> connections_;
};

// How a test program is started.
struct Launch {
    std::string origin;                      // its production origin (QUORVEL_TEST_ORIGIN)
    std::string executable = "quorvel-e2e";  // a program of the test build's output folder, or a path
    std::string home;                        // its storage, kept; a fresh folder, removed afterwards, when empty
};

// A test program, in a home of its own, with the test probe's socket. When the test has
// failed by the time it goes, it prints how the program ended (or that it still ran), its
// standard error and its last probe exchanges.
class Program {
public:
    explicit Program(Launch launch);
    explicit Program(const std::string& origin) : Program(Launch{origin}) {}
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code (128 + the signal for a signal) once the process has ended within
    // the time, or nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Whether the process has not ended (yet).
    bool running();
    std::string error_output() const;
    // How the process is: "running", "exited with code N", "killed by signal N (name)".
    std::string state();

    // One probe request; its answer, or {"ok": false, "error": …} when none came (the
    // error then says how the program is).
    nlohmann::json probe(const nlohmann::json& request);
    // Evaluates the body of an async function in a window's page; its result.
    nlohmann::json eval(const std::string& window, const std::string& body);
    // The labels of the windows the program itself still has.
    nlohmann::json live_windows() { return probe({{"op", "windows"}}).value("value", nlohmann::json()); }
    // The splash window shows its own page (it starts on a blank document, whose calls
    // would come from no page of the shell).
    bool splash_page_shown(std::chrono::milliseconds timeout = bounds().load);
    // The program's windows that the toolkit has mapped are exactly these (labels, in
    // configuration order), within the time.
    bool windows_mapped(const nlohmann::json& labels, std::chrono::milliseconds timeout = bounds().start);
    // The application revealed: "main" mapped on the screen, and the only window left.
    bool application_shown(std::chrono::milliseconds timeout = bounds().load);

    // eval, repeated until the result equals expected or the time runs out.
    bool eval_until(const std::string& window, const std::string& body, const nlohmann::json& expected,
                    std::chrono::milliseconds timeout = bounds().page);

    // How the program did, as a failing test prints it.
    std::string report();

private:
    bool connect_probe();
    nlohmann::json lost(const std::string& what);
    void remember(const nlohmann::json& request, const std::string& reply);

    std::string executable_, origin_;
    std::string home_;
    bool own_home_ = true;
    std::string probe_path_;
    int probe_fd_ = -1;
    bool probe_gone_ = false;  // the program closed its end: nothing more will come
    pid_t pid_ = -1;
    std::optional<int> wait_status_;
    std::deque<std::string> exchanges_;
};

struct XWindow {
    unsigned long id = 0;
    std::string role;
    std::string title;
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool decorated = true;
    bool above = false;
    bool fixed_size = false;  // minimum size == maximum size
};

// The X windows `xdotool search <criteria>` finds, in creation order.
std::vector<unsigned long> search_windows(const std::string& criteria);
// The process's toplevel windows (those with a role), in creation order.
std::vector<XWindow> windows_of(pid_t pid);
std::optional<XWindow> window_with_role(pid_t pid, const std::string& role);

}  // namespace quorvel::e2e
