/*
 * Implements the end-to-end harness: a loopback HTTP server that answers from registered routes or
 * a served folder, a Program that spawns the shell executable in its own home and talks to its
 * test probe over a Unix socket, and X window inspection built from the text that xdotool, xprop
 * and xwininfo print. Tests register routes before the program loads them, then send the probe one
 * JSON line per request and read one line back, and the Program destructor prints a report when
 * the test has failed. HttpServer state is shared between its accept thread and one thread per
 * connection under mutex_, and a held response blocks its thread until release_held or
 * destruction. The probe connects lazily on the first request and reconnects after a timeout, but
 * not after the program has closed its end.
 */
#include "e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

// The test process's own environment, which Program's constructor copies minus the variables it
// sets itself.
extern char** environ;

namespace quorvel::e2e {

// Built once on the first call, as a function-local static, so every test in the process sees the
// same values; each is its base times the build's scale, e.g. with a scale of 3, start is 90 s and
// exit is 60 s.
const Bounds& bounds() {
    static const Bounds scaled = [] {
        constexpr int kScale = QUORVEL_E2E_TIME_SCALE;
        return Bounds{30s * kScale, 60s * kScale, 30s * kScale, 75s * kScale, 20s * kScale};
    }();
    return scaled;
}

// Program's constructor uses this only for executable names that contain no '/'.
std::string bin_path(const std::string& name) { return std::string(QUORVEL_BIN_DIR) + "/" + name; }

// The condition is checked before the deadline test, so it is true at once even with a zero
// timeout, and a condition that turns true during the last 100 ms sleep still counts.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// --- HttpServer -------------------------------------------------------------------

HttpServer::HttpServer(std::string host) : HttpServer(std::move(host), 0) {}

// Port 0 lets the kernel pick a free port. A failed socket call only records a test failure, and
// construction goes on.
HttpServer::HttpServer(std::string host, std::uint16_t port) : host_(std::move(host)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "cannot listen on " << host_ << ": " << std::strerror(errno);
    // After getsockname, sin_port holds the port actually bound, e.g. 40123 when 0 was asked for.
    port_ = ntohs(address.sin_port);
    // The accept thread starts only after port_ is set, so origin() is complete as soon as the
    // constructor returns.
    thread_ = std::thread([this] { serve(); });
}

// Setting released_ wakes every connection thread that waits on a held response, so it can answer
// and close. shutdown makes the blocking accept4 return, so serve sees stopping_. serve is joined
// before connections_, because serve may still append to that vector until it returns.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        released_ = true;
    }
    released_changed_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    for (auto& t : connections_) t.join();
}

std::string HttpServer::origin(const std::string& host_name) const {
    return "http://" + host_name + ":" + std::to_string(port_);
}

// A later route for the same path replaces the earlier one. In answer, routes win over folder
// files.
void HttpServer::route(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

// Taken under the lock because connection threads read these fields in from_folder.
void HttpServer::serve_folder(const std::string& folder, const std::string& app_base, const std::string& entry_page) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    app_base_ = app_base;
    entry_page_ = entry_page;
}

namespace {

std::string content_type_of(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                             {".js", "text/javascript; charset=utf-8"},
                                                             {".css", "text/css; charset=utf-8"},
                                                             {".json", "application/json"},
                                                             {".png", "image/png"},
                                                             {".PNG", "image/png"},
                                                             {".jpg", "image/jpeg"},
                                                             {".svg", "image/svg+xml"},
                                                             {".ico", "image/x-icon"},
                                                             {".woff2", "font/woff2"},
                                                             {".ttf", "font/ttf"},
                                                             {".txt", "text/plain; charset=utf-8"}};
    // The match is exact and case-sensitive, so ".PNG" has its own entry while ".JPG", or a file
    // without an extension, gets application/octet-stream.
    auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

// Read in binary so that images and fonts come out byte for byte. Nothing is returned when the
// file cannot be opened, which lets from_folder try the entry page instead.
std::optional<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

// Called with the lock held.
std::optional<Response> HttpServer::from_folder(const std::string& path) const {
    // An empty folder_ means serve_folder was never called. Any path containing "..", even
    // "/a..b", is refused, so a request cannot name a parent folder.
    if (folder_.empty() || !path.starts_with('/') || path.find("..") != std::string::npos) return std::nullopt;
    // The leading '/' is dropped because joining an absolute path would discard folder_.
    const std::filesystem::path file = std::filesystem::path(folder_) / path.substr(1);
    if (std::filesystem::is_regular_file(file)) {
        if (auto content = read_file(file)) return Response{200, content_type_of(file), std::move(*content)};
    }
    // Single-page fallback: with app_base "/app", both "/app" and "/app/settings" get the entry
    // page, but "/application" does not. A folder named "/app" is not a regular file, so it also
    // reaches this branch.
    if (path == app_base_ || path.starts_with(app_base_ + "/")) {
        const std::filesystem::path entry = std::filesystem::path(folder_) / entry_page_.substr(1);
        if (auto content = read_file(entry)) return Response{200, content_type_of(entry), std::move(*content)};
    }
    return std::nullopt;
}

// Nothing resets released_, so once released, every later held response is answered at once.
void HttpServer::release_held() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_changed_.notify_all();
}

// Keys are paths without the query string and include requests that got a 404. A path never
// requested gives 0.
std::size_t HttpServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

void HttpServer::serve() {
    while (true) {
        // accept4 blocks without the lock. The lock is taken afterwards, so stopping_ and
        // connections_ agree with what the destructor sees.
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            // A connection accepted while stopping is closed without an answer.
            if (connection >= 0) close(connection);
            return;
        }
        // A failed accept while not stopping is simply tried again.
        if (connection < 0) continue;
        // Threads stay in connections_ until the destructor joins them, so the vector grows by one
        // per request.
        connections_.emplace_back([this, connection] { answer(connection); });
    }
}

void HttpServer::answer(int connection) {
    std::string request;
    char chunk[4096];
    // Reading stops at the end of the headers, so any request body is ignored. If the peer closes
    // early, whatever arrived is parsed.
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(connection, chunk, sizeof chunk);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
    }
    // Only the request line is used: "GET /app/x?y=1 HTTP/1.1" gives the target "/app/x?y=1" and
    // the path "/app/x".
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    std::string path = target.substr(0, target.find('?'));

    Response response{404, "text/plain", "not found", {}, false};
    {
        std::unique_lock lock(mutex_);
        // Counted before the lookup, so unmatched paths are counted too.
        ++hits_[path];
        if (auto found = routes_.find(path); found != routes_.end())
            response = found->second;
        else if (auto file = from_folder(path))
            response = std::move(*file);
        // wait releases mutex_ while blocked, so other connections, route and release_held go on
        // meanwhile. Folder responses never hold, since they are built with hold left false.
        if (response.hold) released_changed_.wait(lock, [&] { return released_; });
    }
    // The reason phrase is a fixed "X", since clients read the code. The route's headers are
    // appended after the fixed ones, so they add lines rather than replace them.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: " + response.content_type +
                       "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    std::string out = head + "\r\n" + response.body;
    // Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a peer that has
    // gone into an error instead of SIGPIPE, and an error ends the loop.
    for (std::size_t sent = 0; sent < out.size();) {
        ssize_t n = send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    close(connection);
}

// --- Program ----------------------------------------------------------------------

namespace {

// A failing test prints this much of the program's standard error (its end) and of each
// probe exchange, and this many exchanges.
constexpr std::size_t kReportedErrorBytes = 64 * 1024;
constexpr std::size_t kReportedExchangeBytes = 400;
constexpr std::size_t kReportedExchanges = 12;

// Keeps the head, e.g. a 1000-byte reply with a limit of 400 becomes its first 400 bytes plus "…
// (1000 bytes)".
std::string clipped(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "… (" + std::to_string(text.size()) + " bytes)";
}

// Turns a waitpid status into words, e.g. exit(3) gives "exited with code 3", and a crash with a
// core dump appends ", core dumped".
std::string described(int status) {
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = strsignal(signal);
        return "killed by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")" +
               (WCOREDUMP(status) ? ", core dumped" : "");
    }
    return "ended with status " + std::to_string(status);
}

}  // namespace

Program::Program(Launch launch) : executable_(std::move(launch.executable)), origin_(std::move(launch.origin)) {
    if (launch.home.empty()) {
        // mkdtemp rewrites the XXXXXX in place, hence a writable array. The folder is owned and
        // removed by the destructor.
        char folder[] = "/tmp/quorvel-e2e-XXXXXX";
        home_ = mkdtemp(folder);
    } else {
        home_ = std::move(launch.home);
        own_home_ = false;
    }
    // Lives in the home, so programs running side by side never share a probe path.
    probe_path_ = home_ + "/probe.sock";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Inherited HOME, every XDG_ variable and every QUORVEL_TEST_ variable are dropped, so
        // storage and test settings come only from the values pushed below.
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("QUORVEL_TEST_")) continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home_);
    env.push_back("XDG_DATA_HOME=" + home_ + "/data");
    env.push_back("XDG_CACHE_HOME=" + home_ + "/cache");
    env.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
    env.push_back("QUORVEL_TEST_ORIGIN=" + origin_);
    env.push_back("QUORVEL_TEST_PROBE=" + probe_path_);
    // Hands the program the page bound in milliseconds, so its own limit for an evaluation matches
    // the wait that eval_until uses.
    env.push_back("QUORVEL_TEST_EVALUATION_MS=" + std::to_string(bounds().page.count()));
    // Forced to X11 so that xdotool, xprop and xwininfo can see the windows.
    env.push_back("GDK_BACKEND=x11");
    std::vector<char*> envp;
    // envp points into env's strings, which stay alive until posix_spawn has run in this same
    // scope.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // "quorvel-e2e" resolves to the build's output folder, while "./x" is used as given.
    // posix_spawn does no PATH lookup.
    std::string exe = executable_.find('/') == std::string::npos ? bin_path(executable_) : executable_;
    std::string err = home_ + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a truncated file in the home, which error_output and report read.
    // Standard output is discarded.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {exe.data(), nullptr};
    // On failure pid_ stays -1, which running, state and the destructor treat as never started.
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << exe;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    // Read before the program is stopped and its home removed.
    if (::testing::Test::HasFailure()) std::cerr << report() << std::flush;
    // Closing the probe first lets the program see the end of its probe connection.
    if (probe_fd_ >= 0) close(probe_fd_);
    if (pid_ > 0 && running()) {
        kill(pid_, SIGTERM);
        // SIGTERM gets the exit bound. After that, SIGKILL and a blocking waitpid reap the
        // process, so no zombie is left.
        if (!wait_exit(bounds().exit)) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    if (own_home_) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

bool Program::running() {
    // waitpid can reap a child only once, so the cached status is the only record after that. A
    // pid of 0 or less counts as not running.
    if (wait_status_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) wait_status_ = status;
    return !wait_status_;
}

std::string Program::state() {
    if (pid_ <= 0) return "not started";
    return running() ? "running" : described(*wait_status_);
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
    wait_until([&] { return !running(); }, timeout);
    if (!wait_status_) return std::nullopt;
    const int status = *wait_status_;
    // For example, exit(2) gives 2 and SIGTERM (15) gives 143. The result is empty when the
    // process still runs at the timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Program::error_output() const {
    std::ifstream in(home_ + "/stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Program::report() {
    std::string err = error_output();
    // Keeps the tail, the last 64 KiB, where a run ends, and marks the cut with "…".
    if (err.size() > kReportedErrorBytes) err = "…" + err.substr(err.size() - kReportedErrorBytes);
    std::string out = "---- " + executable_ + " (pid " + std::to_string(pid_) + ", origin " + origin_ +
                      "): " + state() + "\n---- its standard error:\n" + (err.empty() ? "(empty)\n" : err);
    // Keeps the next "----" header on a line of its own.
    if (!err.empty() && err.back() != '\n') out += '\n';
    out += "---- its last probe exchanges:\n";
    if (exchanges_.empty()) out += "(none)\n";
    for (const std::string& exchange : exchanges_) out += exchange + "\n";
    return out + "----\n";
}

void Program::remember(const nlohmann::json& request, const std::string& reply) {
    exchanges_.push_back("> " + clipped(request.dump(), kReportedExchangeBytes) + "\n< " +
                         clipped(reply, kReportedExchangeBytes));
    // After the 13th push the oldest entry goes, so the 12 newest are kept in order.
    if (exchanges_.size() > kReportedExchanges) exchanges_.pop_front();
}

nlohmann::json Program::lost(const std::string& what) {
    // Has the shape of a failed probe reply, so callers check "ok" the same way.
    return nlohmann::json{{"ok", false}, {"error", what + "; the program: " + state()}};
}

bool Program::connect_probe() {
    // The probe's socket exists once the program has started its loop; a program that
    // ended before will never make it.
    wait_until(
        [&] {
            // An ended program will never create the socket, so the wait stops early and the
            // result is false.
            if (!running()) return true;
            // A new socket for each attempt, since one whose connect failed is closed.
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", probe_path_.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                probe_fd_ = fd;
                return true;
            }
            close(fd);
            return false;
        },
        bounds().start);
    return probe_fd_ >= 0;
}

// One JSON object per line goes out, and one line comes back. Every outcome, success or failure,
// goes through remember.
nlohmann::json Program::probe(const nlohmann::json& request) {
    auto failed = [&](const std::string& what) {
        nlohmann::json reply = lost(what);
        remember(request, reply.dump());
        return reply;
    };
    // Once the program has closed its end, no reconnection is tried.
    if (probe_gone_) return failed("probe connection lost");
    if (probe_fd_ < 0 && !connect_probe()) {
        // A program that still runs may open its probe later, so it is marked gone only if it has
        // ended, and the next probe tries to connect again.
        probe_gone_ = !running();
        return failed("the test probe did not come up");
    }
    std::string line = request.dump() + "\n";
    // A single send: a partial write counts as a lost connection.
    if (send(probe_fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        probe_gone_ = true;
        return failed("probe connection lost");
    }
    // A page that never settles must not hang the test: give up on the answer, and on
    // the connection, whose next line would be this late answer.
    std::string reply;
    // One deadline covers the whole reply, across several reads.
    const auto deadline = std::chrono::steady_clock::now() + bounds().answer;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{probe_fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            // The connection is closed but not marked gone, so the next probe reconnects, and the
            // late answer can never be read as the reply to another request.
            close(probe_fd_);
            probe_fd_ = -1;
            return failed("no answer within " + std::to_string(bounds().answer.count()) + " ms");
        }
        // One answer per request, and the next request is not sent yet: nothing follows
        // the answer's newline.
        char chunk[65536];
        const ssize_t n = read(probe_fd_, chunk, sizeof chunk);
        if (n <= 0) {
            // The program closed its end of the probe: it has ended, or is ending.
            probe_gone_ = true;
            // Waits so that the failure message states how the program ended rather than
            // "running".
            wait_exit(bounds().exit);
            return failed("probe connection lost");
        }
        reply.append(chunk, static_cast<std::size_t>(n));
        // Reads accumulate until the first newline, and the reply excludes it.
        if (const std::size_t newline = reply.find('\n'); newline != std::string::npos) {
            reply.resize(newline);
            break;
        }
    }
    remember(request, reply);
    // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
    // object, so the result is lost("no answer"), while remember has already recorded the raw
    // reply.
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_object()) return lost("no answer");
    return parsed;
}

bool Program::splash_page_shown(std::chrono::milliseconds timeout) {
    return eval_until("splashscreen", "return location.href", "quorvel://localhost/splash.html", timeout);
}

bool Program::application_shown(std::chrono::milliseconds timeout) {
    // Waited for as the program reports it (the X tools may miss a window while the server
    // is busy, so that a splash window seen as gone there proves nothing); then "main" is
    // looked for on the screen, where the server maps it as it is asked.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool reported = wait_until(
        [&] {
            // True early if the process ended. Otherwise the program's own window list and its
            // mapped report must both be exactly ["main"].
            return !running() || (live_windows() == nlohmann::json{"main"} &&
                                  probe({{"op", "mapped"}}).value("value", nlohmann::json()) == nlohmann::json{"main"});
        },
        timeout);
    if (!reported || !running()) return false;
    // Whatever remains of the overall deadline, possibly nothing, but at least the page bound goes
    // to the X check, so the total can exceed timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return wait_until(
        [&] {
            auto main = window_with_role(pid_, "main");
            return main && main->mapped;
        },
        std::max(left, bounds().page));
}

bool Program::windows_mapped(const nlohmann::json& labels, std::chrono::milliseconds timeout) {
    return wait_until(
               [&] {
                   // An ended program stops the wait, and the trailing running() then turns the
                   // result into false.
                   return !running() || probe({{"op", "mapped"}}).value("value", nlohmann::json()) == labels;
               },
               timeout) &&
           running();
}

nlohmann::json Program::eval(const std::string& window, const std::string& body) {
    auto reply = probe({{"op", "eval"}, {"window", window}, {"js", body}});
    // A probe error becomes {"probe-error": …}, which equals no expected page value and shows in
    // eval_until's failure message. An ok reply without "value" gives null.
    if (!reply.value("ok", false)) return nlohmann::json{{"probe-error", reply.value("error", "?")}};
    return reply["value"];
}

bool Program::eval_until(const std::string& window, const std::string& body, const nlohmann::json& expected,
                         std::chrono::milliseconds timeout) {
    nlohmann::json last;
    bool ok = wait_until(
                  [&] {
                      last = eval(window, body);
                      // Stops early once the probe is gone, since no answer can come; last then
                      // differs from expected.
                      return last == expected || probe_gone_;
                  },
                  timeout) &&
              last == expected;
    // Every false result records a test failure with the last value seen.
    if (!ok) ADD_FAILURE() << window << ": `" << body << "` gave " << last.dump() << ", expected " << expected.dump();
    return ok;
}

// --- X windows --------------------------------------------------------------------

namespace {

// What the command prints; errors: with its standard error.
std::string run(const std::string& command, bool errors = false) {
    std::string out;
    // Runs through the shell, with standard error merged or discarded. The output is empty when
    // popen fails.
    if (FILE* pipe = popen((command + (errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Returns the rest of the line after the first occurrence of key, e.g. "Width: 800\n" with
// "Width:" gives " 800". Without a newline, the rest of the text is returned.
std::string after(const std::string& text, const std::string& key) {
    auto at = text.find(key);
    if (at == std::string::npos) return {};
    auto end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
}

// Returns the text between the first and last double quote, e.g. `= "main"` gives main, and empty
// when there are fewer than two quotes.
std::string quoted(const std::string& value) {
    auto first = value.find('"'), last = value.rfind('"');
    return first == std::string::npos || last == first ? std::string() : value.substr(first + 1, last - first - 1);
}

}  // namespace

std::vector<unsigned long> search_windows(const std::string& criteria) {
    // A search walks every window of the display and fails as a whole when one of them goes
    // away meanwhile (a window of a test running beside): such a search is not an answer,
    // and is made again.
    constexpr int kSearches = 10;
    // Up to 10 attempts with no pause. When all of them fail, the result is empty, the same as
    // finding nothing.
    for (int attempt = 0; attempt < kSearches; ++attempt) {
        const std::string out = run("xdotool search " + criteria, /*errors=*/true);
        if (out.find("Error") != std::string::npos) continue;
        std::vector<unsigned long> found;
        std::istringstream ids(out);
        // Reads whitespace-separated decimal ids and stops at the first text that is not a number.
        for (unsigned long id; ids >> id;) found.push_back(id);
        std::sort(found.begin(), found.end());  // X ids grow with creation order
        return found;
    }
    return {};
}

std::vector<XWindow> windows_of(pid_t pid) {
    std::vector<XWindow> out;
    const std::vector<unsigned long> found = search_windows("--all --pid " + std::to_string(pid) + " --name '.*'");
    for (unsigned long id : found) {
        const std::string hex = std::to_string(id);
        std::string props = run("xprop -id " + hex + " WM_WINDOW_ROLE _NET_WM_NAME _MOTIF_WM_HINTS _NET_WM_STATE");
        XWindow w;
        w.id = id;
        w.role = quoted(after(props, "WM_WINDOW_ROLE(STRING) ="));
        // Windows without WM_WINDOW_ROLE are skipped before any other query.
        if (w.role.empty()) continue;
        w.title = quoted(after(props, "_NET_WM_NAME(UTF8_STRING) ="));
        std::string motif = after(props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) =");
        if (!motif.empty()) {
            // flags, functions, decorations, …: decorations count when flag bit 1 is set.
            unsigned long flags = 0, functions = 0, decorations = 1;
            std::sscanf(motif.c_str(), " 0x%lx, 0x%lx, 0x%lx", &flags, &functions, &decorations);
            w.decorated = !(flags & 2) || decorations != 0;
        }
        w.above = after(props, "_NET_WM_STATE(ATOM) =").find("_NET_WM_STATE_ABOVE") != std::string::npos;
        std::string info = run("xwininfo -id " + hex);
        w.mapped = info.find("Map State: IsViewable") != std::string::npos;
        // atoi of text like "  120" gives 120, and a missing field gives 0.
        w.x = std::atoi(after(info, "Absolute upper-left X:").c_str());
        w.y = std::atoi(after(info, "Absolute upper-left Y:").c_str());
        w.width = std::atoi(after(info, "Width:").c_str());
        w.height = std::atoi(after(info, "Height:").c_str());
        std::string hints = run("xprop -id " + hex + " WM_NORMAL_HINTS");
        std::string min = after(hints, "program specified minimum size:");
        std::string max = after(hints, "program specified maximum size:");
        // Fixed only when both sizes are printed with the same text, e.g. "800 by 600" twice. With
        // neither printed, the window is not fixed.
        w.fixed_size = !min.empty() && min == max;
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<XWindow> window_with_role(pid_t pid, const std::string& role) {
    // The first match in creation order, i.e. the lowest id with that role.
    for (auto& w : windows_of(pid))
        if (w.role == role) return w;
    return std::nullopt;
}

}  // namespace quorvel::e2e
