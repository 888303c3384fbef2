// Drives the real shell executable under a display: a loopback web server it loads
// from, the process itself, the test probe inside it, and its X windows as a user sees them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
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

// A path of the test build's output folder, e.g. the e2e program variants.
std::string bin_path(const std::string& name);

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

// A loopback HTTP/1.1 server, one thread per connection, "Connection: close".
class HttpServer {
public:
    explicit HttpServer(std::uint16_t port, std::string host = "127.0.0.1");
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

private:
    void serve();
    void answer(int connection);
    std::optional<Response> from_folder(const std::string& path) const;

    std::uint16_t port_;
    int listener_ = -1;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::string folder_, app_base_, entry_page_;
    std::map<std::string, std::size_t> hits_;
    bool released_ = false;
    std::thread thread_;
    std::vector<std::thread> connections_;
};

// The shell executable, in a home of its own, with the test probe's socket.
class Program {
public:
    // name: a program of the test build's output folder, or the path of one elsewhere.
    // home: where the program keeps its storage; a fresh folder, removed afterwards,
    // when none is given.
    explicit Program(const std::string& name, const std::string& home = "");
    ~Program();

    pid_t pid() const { return pid_; }
    // The exit code once the process has ended within the time, or nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    std::string error_output() const;

    // One probe request; fails the calling test on a broken connection.
    nlohmann::json probe(const nlohmann::json& request);
    // Evaluates the body of an async function in a window's page; its result.
    nlohmann::json eval(const std::string& window, const std::string& body);
    // The labels of the windows the program itself still has.
    nlohmann::json live_windows() { return probe({{"op", "windows"}}).value("value", nlohmann::json()); }
    // The application revealed: "main" mapped on the screen, and the only window left.
    bool application_shown(std::chrono::milliseconds timeout);

    // eval, repeated until the result equals expected or the time runs out.
    bool eval_until(const std::string& window, const std::string& body, const nlohmann::json& expected,
                    std::chrono::milliseconds timeout);

private:
    std::string home_;
    bool own_home_ = true;
    std::string probe_path_;
    int probe_fd_ = -1;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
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

// The process's toplevel windows (those with a role), in creation order.
std::vector<XWindow> windows_of(pid_t pid);
std::optional<XWindow> window_with_role(pid_t pid, const std::string& role);

}  // namespace quorvel::e2e
