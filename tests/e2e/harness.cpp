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
#include <sstream>

extern char** environ;

namespace quorvel::e2e {

std::string bin_path(const std::string& name) { return std::string(QUORVEL_BIN_DIR) + "/" + name; }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// --- HttpServer -------------------------------------------------------------------

HttpServer::HttpServer(std::uint16_t port, std::string host) : port_(port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0)
        ADD_FAILURE() << "cannot listen on " << host << ":" << port << ": " << std::strerror(errno);
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        released_ = true;
    }
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    for (auto& t : connections_) t.join();
}

void HttpServer::route(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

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
    auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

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
    if (folder_.empty() || !path.starts_with('/') || path.find("..") != std::string::npos) return std::nullopt;
    const std::filesystem::path file = std::filesystem::path(folder_) / path.substr(1);
    if (std::filesystem::is_regular_file(file)) {
        if (auto content = read_file(file)) return Response{200, content_type_of(file), std::move(*content)};
    }
    if (path == app_base_ || path.starts_with(app_base_ + "/")) {
        const std::filesystem::path entry = std::filesystem::path(folder_) / entry_page_.substr(1);
        if (auto content = read_file(entry)) return Response{200, content_type_of(entry), std::move(*content)};
    }
    return std::nullopt;
}

void HttpServer::release_held() {
    std::lock_guard lock(mutex_);
    released_ = true;
}

std::size_t HttpServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

void HttpServer::serve() {
    while (true) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 200) < 0) return;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        if (!(p.revents & POLLIN)) continue;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, connection] { answer(connection); });
    }
}

void HttpServer::answer(int connection) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(connection, chunk, sizeof chunk);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
    }
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    std::string path = target.substr(0, target.find('?'));

    Response response{404, "text/plain", "not found", {}, false};
    {
        std::lock_guard lock(mutex_);
        ++hits_[path];
        if (auto found = routes_.find(path); found != routes_.end())
            response = found->second;
        else if (auto file = from_folder(path))
            response = std::move(*file);
    }
    if (response.hold) {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (released_) break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: " + response.content_type +
                       "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    std::string out = head + "\r\n" + response.body;
    for (std::size_t sent = 0; sent < out.size();) {
        ssize_t n = send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    close(connection);
}

// --- Program ----------------------------------------------------------------------

Program::Program(const std::string& name, const std::string& home) {
    if (home.empty()) {
        char folder[] = "/tmp/quorvel-e2e-XXXXXX";
        home_ = mkdtemp(folder);
    } else {
        home_ = home;
        own_home_ = false;
    }
    probe_path_ = home_ + "/probe.sock";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home_);
    env.push_back("XDG_DATA_HOME=" + home_ + "/data");
    env.push_back("XDG_CACHE_HOME=" + home_ + "/cache");
    env.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
    env.push_back("QUORVEL_TEST_PROBE=" + probe_path_);
    env.push_back("GDK_BACKEND=x11");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string exe = name.find('/') == std::string::npos ? bin_path(name) : name;
    std::string err = home_ + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {exe.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << exe;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (probe_fd_ >= 0) close(probe_fd_);
    if (pid_ > 0 && !exit_code_) {
        kill(pid_, SIGTERM);
        if (!wait_exit(5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (own_home_) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_code_) return exit_code_;
    wait_until(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            return false;
        },
        timeout);
    return exit_code_;
}

std::string Program::error_output() const {
    std::ifstream in(home_ + "/stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json Program::probe(const nlohmann::json& request) {
    if (probe_fd_ < 0) {
        wait_until(
            [&] {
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
            20s);
        if (probe_fd_ < 0) {
            ADD_FAILURE() << "the test probe did not come up; stderr:\n" << error_output();
            return nlohmann::json{{"ok", false}, {"error", "no probe"}};
        }
    }
    std::string line = request.dump() + "\n";
    if (send(probe_fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return nlohmann::json{{"ok", false}, {"error", "probe connection lost"}};
    // A page that never settles must not hang the test: give up on the answer, and on
    // the connection, whose next line would be this late answer.
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{probe_fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            close(probe_fd_);
            probe_fd_ = -1;
            return nlohmann::json{{"ok", false}, {"error", "no answer within 90 s"}};
        }
        char c;
        if (read(probe_fd_, &c, 1) != 1 || c == '\n') break;
        reply += c;
    }
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    // The program may end before it answers (close_app, a crash).
    if (!parsed.is_object()) return nlohmann::json{{"ok", false}, {"error", "no answer"}};
    return parsed;
}

bool Program::application_shown(std::chrono::milliseconds timeout) {
    // The X tools may miss a window while the server is busy, so that a splash window
    // seen as gone proves nothing; the program's own list of its windows does.
    return wait_until(
        [&] {
            auto main = window_with_role(pid_, "main");
            return main && main->mapped && live_windows() == nlohmann::json{"main"};
        },
        timeout);
}

nlohmann::json Program::eval(const std::string& window, const std::string& body) {
    auto reply = probe({{"op", "eval"}, {"window", window}, {"js", body}});
    if (!reply.value("ok", false)) return nlohmann::json{{"probe-error", reply.value("error", "?")}};
    return reply["value"];
}

bool Program::eval_until(const std::string& window, const std::string& body, const nlohmann::json& expected,
                         std::chrono::milliseconds timeout) {
    nlohmann::json last;
    bool ok = wait_until(
        [&] {
            last = eval(window, body);
            return last == expected;
        },
        timeout);
    if (!ok) ADD_FAILURE() << window << ": `" << body << "` gave " << last.dump() << ", expected " << expected.dump();
    return ok;
}

// --- X windows --------------------------------------------------------------------

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string after(const std::string& text, const std::string& key) {
    auto at = text.find(key);
    if (at == std::string::npos) return {};
    auto end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
}

std::string quoted(const std::string& value) {
    auto first = value.find('"'), last = value.rfind('"');
    return first == std::string::npos || last == first ? std::string() : value.substr(first + 1, last - first - 1);
}

}  // namespace

std::vector<XWindow> windows_of(pid_t pid) {
    std::vector<XWindow> out;
    std::istringstream ids(run("xdotool search --all --pid " + std::to_string(pid) + " --name '.*'"));
    std::vector<unsigned long> found;
    for (unsigned long id; ids >> id;) found.push_back(id);
    std::sort(found.begin(), found.end());  // X ids grow with creation order
    for (unsigned long id : found) {
        const std::string hex = std::to_string(id);
        std::string props = run("xprop -id " + hex + " WM_WINDOW_ROLE _NET_WM_NAME _MOTIF_WM_HINTS _NET_WM_STATE");
        XWindow w;
        w.id = id;
        w.role = quoted(after(props, "WM_WINDOW_ROLE(STRING) ="));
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
        w.x = std::atoi(after(info, "Absolute upper-left X:").c_str());
        w.y = std::atoi(after(info, "Absolute upper-left Y:").c_str());
        w.width = std::atoi(after(info, "Width:").c_str());
        w.height = std::atoi(after(info, "Height:").c_str());
        std::string hints = run("xprop -id " + hex + " WM_NORMAL_HINTS");
        std::string min = after(hints, "program specified minimum size:");
        std::string max = after(hints, "program specified maximum size:");
        w.fixed_size = !min.empty() && min == max;
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<XWindow> window_with_role(pid_t pid, const std::string& role) {
    for (auto& w : windows_of(pid))
        if (w.role == role) return w;
    return std::nullopt;
}

}  // namespace quorvel::e2e
