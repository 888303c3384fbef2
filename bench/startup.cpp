// How fast the program starts, and how much memory it then takes, against the engine's own
// browser (WebKitGTK's MiniBrowser) opening the same page from the same loopback server:
//   request  start -> the server is asked for "/app";
//   load     start -> the page's load event (it tells the server at once);
//   shown    start -> the window showing the page is mapped (the program's main window,
//            which it shows once its page has loaded; MiniBrowser's window, which it shows
//            at once);
//   PSS      the proportional set size of the whole process tree and of its largest
//            process, one second after the load, from /proc/<pid>/smaps_rollup.
// The two programs take turns, one warm-up run each first; each keeps one home across its
// runs, as a shop's machine does. Medians, then the program's figure divided by
// MiniBrowser's. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" out/<dir>/bin/quorvel_bench_startup [runs]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The inherited environment, which run_once copies into each contender after dropping HOME and
// every XDG_ entry.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The engine's own browser, used as the yardstick; main checks that it is executable before the
// server or display watch starts.
constexpr char kMiniBrowser[] = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
// How long one run may take to reach all three marks (request, load, window) before the benchmark
// stops and prints the contender's stderr.
constexpr auto kRunLimit = std::chrono::seconds(30);

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, which callers
// take as missing (the front-end check, a 404, an empty error log).
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The committed front end as its production server gives it, told to report its load
// event. Its web font comes from another host, which a benchmark must not reach: the link
// to it is left out.
std::string application_page() {
    std::string page = read_file(std::string(QUORVEL_FRONTEND_DIR) + "/index.html");
    if (page.empty()) {
        std::fprintf(stderr, "no front end at %s\n", QUORVEL_FRONTEND_DIR);
        std::exit(1);
    }
    // The font link is matched by its exact text, line breaks and indentation included; if the
    // page is laid out differently nothing is erased, and the check below stops the benchmark
    // instead.
    const auto font = page.find("<link\n      rel=\"stylesheet\"\n      href=\"https://fonts.googleapis.com");
    // Erases from "<link" through the closing "/>"; the + 2 keeps those two characters inside the
    // erased span.
    if (font != std::string::npos) page.erase(font, page.find("/>", font) + 2 - font);
    // Any absolute link still present would make a run wait on a host outside the loopback.
    if (page.find("https://") != std::string::npos || page.find("http://") != std::string::npos) {
        std::fprintf(stderr, "the front end's page refers to another host\n");
        std::exit(1);
    }
    // The POST to /loaded is fired without waiting for its answer, and the server keeps the time
    // it first arrives as the load mark.
    const std::string report =
        "<script>addEventListener('load', () => { fetch('/loaded', {method: 'POST'}); });</script>\n";
    // Inserted just before the closing head tag, so the listener is in place before the load event
    // can fire.
    page.insert(page.find("</head>"), report);
    return page;
}

// A loopback HTTP/1.1 server ("Connection: close") that notes when each path is first asked
// for in a run.
class Server {
public:
    // On a port the kernel chose.
    Server() : page_(application_page()) {
        // Port 0 lets the kernel choose a free port, which getsockname reads back below.
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = 0;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // SOCK_CLOEXEC keeps the listening socket out of the spawned contenders.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = sizeof v4;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&v4), sizeof v4) != 0 || ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
            std::perror("server");
            std::exit(1);
        }
        origin_ = "http://127.0.0.1:" + std::to_string(ntohs(v4.sin_port));
        // Started last, once listener_ and origin_ are set, since serve reads the listener.
        thread_ = std::thread([this] { serve(); });
    }
    const std::string& origin() const { return origin_; }
    // serve sees stop_ within its 20 ms poll timeout, so the join returns quickly.
    ~Server() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    // Called just before each spawn, so a mark left by the previous run, such as its /loaded,
    // cannot count for this one.
    void new_run() {
        std::lock_guard lock(mutex_);
        first_.clear();
    }
    // The time the path was first asked for since the last new_run, or nothing yet.
    std::optional<Clock::time_point> first(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto found = first_.find(path);
        if (found == first_.end()) return std::nullopt;
        return found->second;
    }

private:
    // Each connection is answered on its own detached thread, so a slow client does not hold up
    // the next request.
    void serve() {
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) std::thread([this, fd] { answer(fd); }).detach();
        }
    }

    // Chosen by suffix alone; any other path, "/app" included, is served as HTML.
    static std::string content_type(const std::string& path) {
        const auto ends = [&](const char* suffix) { return path.ends_with(suffix); };
        if (ends(".js")) return "text/javascript";
        if (ends(".css")) return "text/css";
        if (ends(".png") || ends(".PNG")) return "image/png";
        if (ends(".ico")) return "image/x-icon";
        if (ends(".json")) return "application/json";
        return "text/html; charset=utf-8";
    }

    // Reads only until the blank line ending the headers; a request body, such as the one of POST
    // /loaded, is never read. A peer idle for 5 s is dropped unanswered.
    void answer(int fd) {
        std::string request;
        char chunk[8192];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0) return (void)::close(fd);
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return (void)::close(fd);
            request.append(chunk, std::size_t(n));
        }
        // Taken as soon as the headers are complete, before any file is read, so serving time is
        // not part of the mark.
        const auto now = Clock::now();
        const auto space = request.find(' ');
        // The target lies between the request line's first two spaces: "GET /app?x=1 HTTP/1.1"
        // gives "/app?x=1", and the query is cut to leave "/app".
        std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        path = path.substr(0, path.find('?'));
        {
            std::lock_guard lock(mutex_);
            // try_emplace keeps the earliest arrival; a later request for the same path leaves it
            // unchanged.
            first_.try_emplace(path, now);
        }
        std::string body, type = content_type(path);
        int status = 200;
        // Anything under /app/ gets the same page, so the front end's own routes load the same
        // document.
        if (path == "/app" || path.starts_with("/app/")) {
            body = page_;
            type = "text/html; charset=utf-8";
        } else if (path == "/loaded") {
            body = "";
        } else if (path.find("..") == std::string::npos) {
            body = read_file(std::string(QUORVEL_FRONTEND_DIR) + path);
            if (body.empty()) status = 404;
        } else {
            status = 404;
        }
        // Content-Length marks the end of the body; no-cache and a fresh connection per request
        // keep each run from reusing earlier answers.
        std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                            "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < reply.size();) {
            // MSG_NOSIGNAL turns a peer that has already closed into an error here instead of a
            // SIGPIPE that would end the benchmark.
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::close(fd);
    }

    const std::string page_;
    std::string origin_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards first_ between the answer threads, which write it, and the main thread, which reads
    // and clears it.
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> first_;
};

// The top-level windows mapped on the display, with the pid that made each and its role,
// noted as they come.
class MapWatch {
public:
    MapWatch() {
        // Must come before any other Xlib call, since the display is later driven from the watch
        // thread.
        XInitThreads();
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            std::fprintf(stderr, "no display: run under xvfb-run\n");
            std::exit(1);
        }
        // SubstructureNotifyMask on the root brings a MapNotify for each top-level window; XSync
        // makes the selection take effect before the first contender is spawned.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
        role_atom_ = XInternAtom(display_, "WM_WINDOW_ROLE", False);
        thread_ = std::thread([this] { watch(); });
    }
    ~MapWatch() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

    // When a window of pid, with a role other than the splash's, was first mapped.
    std::optional<Clock::time_point> shown(pid_t pid) {
        std::lock_guard lock(mutex_);
        auto found = shown_.find(pid);
        if (found == shown_.end()) return std::nullopt;
        return found->second;
    }

private:
    // Reads up to 256 items of the property. Xlib hands 32-bit items back as longs, so the first
    // one is read as an unsigned long and written in decimal; 8-bit data is kept as text, and
    // anything else gives an empty string.
    std::string text_property(Window window, Atom atom) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, atom, 0, 256, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (format == 32 && count > 0)
                text = std::to_string(*reinterpret_cast<unsigned long*>(data));
            else if (format == 8)
                text.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return text;
    }

    // Drains queued events; when none are queued it polls the connection for 20 ms, so stop_ is
    // checked often.
    void watch() {
        const int fd = ConnectionNumber(display_);
        while (!stop_) {
            if (!XPending(display_)) {
                pollfd entry{fd, POLLIN, 0};
                ::poll(&entry, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            // Override-redirect windows, such as menus and tooltips, do not count as a contender's
            // window.
            if (event.type != MapNotify || event.xmap.override_redirect) continue;
            // Taken before the property round trips, so their cost stays out of the mark.
            const auto now = Clock::now();
            const Window window = event.xmap.window;
            const std::string pid = text_property(window, pid_atom_);
            // Windows without a _NET_WM_PID cannot be tied to a run, and a splash-role window
            // mapped before the main one is skipped.
            if (pid.empty() || text_property(window, role_atom_) == "splashscreen") continue;
            std::lock_guard lock(mutex_);
            // Only the first qualifying mapping of each pid is kept.
            shown_.try_emplace(pid_t(std::atol(pid.c_str())), now);
        }
    }

    Display* display_ = nullptr;
    Atom pid_atom_ = 0, role_atom_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<pid_t, Clock::time_point> shown_;
};

// The process and all its descendants.
std::vector<pid_t> process_tree(pid_t root) {
    // Maps each parent pid to its children, read from every /proc/<pid>/stat.
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            // Entries that are not numbers, such as "self", give 0 and are skipped.
            const pid_t pid = pid_t(std::atol(entry->d_name));
            if (pid <= 0) continue;
            const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            // The command name in parentheses may hold spaces or ')', so the fields are read after
            // the last ')': "812 (Web Content) S 790 ..." gives state 'S' and parent 790.
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2) children.emplace(parent, pid);
        }
        ::closedir(proc);
    }
    // Breadth-first: tree grows while it is scanned, so grandchildren are reached too; the root
    // comes first.
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    return tree;
}

// The Pss figure in KiB from the process's rollup (rfind at 0 tests the prefix, and "Pss_Anon:"
// does not match it); -1 when the file cannot be read, for instance after the process has exited.
long pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    return -1;
}

struct Contender {
    std::string name;
    std::vector<std::string> argv;
    // Kept across all of a contender's runs, including its warm-up.
    std::string home;
    std::vector<std::string> env;  // beside the inherited environment
};

struct Sample {
    // Milliseconds from the spawn, and KiB summed over the tree or of its largest process.
    double request_ms, load_ms, shown_ms;
    long total_kib, largest_kib;
};

double ms_since(Clock::time_point start, Clock::time_point then) {
    return std::chrono::duration<double, std::milli>(then - start).count();
}

std::optional<Sample> run_once(const Contender& who, Server& server, MapWatch& maps) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
        env.push_back(entry);
    }
    // Data, cache and config all land under the contender's own home.
    env.push_back("HOME=" + who.home);
    env.push_back("XDG_DATA_HOME=" + who.home + "/data");
    env.push_back("XDG_CACHE_HOME=" + who.home + "/cache");
    env.push_back("XDG_CONFIG_HOME=" + who.home + "/config");
    // Keeps the contender's windows on the X display that MapWatch watches.
    env.push_back("GDK_BACKEND=x11");
    env.insert(env.end(), who.env.begin(), who.env.end());
    std::vector<char*> envp, argv;
    // envp points into the strings of env, which must outlive posix_spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = who.argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = who.home + "/stderr.txt";
    // stdout is thrown away; stderr goes to a log truncated each run, printed only when a mark is
    // missed.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    server.new_run();
    pid_t pid = -1;
    const auto start = Clock::now();
    // posix_spawn does not search PATH, so argv[0] must be a full path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);

    std::optional<Sample> sample;
    std::optional<Clock::time_point> request, load, shown;
    // Checked every half millisecond, so the marks are read soon after they are set.
    while (Clock::now() - start < kRunLimit) {
        request = server.first("/app");
        load = server.first("/loaded");
        shown = maps.shown(pid);
        if (request && load && shown) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (request && load && shown) {
        // Sleeps until one second after the load mark itself, not after it was noticed, so memory
        // is always read at the same point.
        std::this_thread::sleep_until(*load + std::chrono::seconds(1));
        long total = 0, largest = 0;
        // Processes that exited between the listing and the read give -1 and are left out.
        for (pid_t member : process_tree(pid)) {
            const long pss = pss_kib(member);
            if (pss < 0) continue;
            total += pss;
            largest = std::max(largest, pss);
        }
        sample = Sample{ms_since(start, *request), ms_since(start, *load), ms_since(start, *shown), total, largest};
    } else {
        // Names the first missing mark in order: request, then load, then window.
        std::fprintf(stderr, "%s: no %s within %lld s; its errors:\n%s\n", who.name.c_str(),
                     !request ? "request"
                     : !load  ? "load"
                              : "window",
                     (long long)kRunLimit.count(), read_file(log).c_str());
    }

    // Ends the whole tree, and waits until it has gone, so that no run overlaps the next.
    const std::vector<pid_t> tree = process_tree(pid);
    ::kill(pid, SIGTERM);
    // One 5 s deadline serves both waits below; past it SIGKILL is sent again on each 5 ms pass.
    const auto end_by = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid reaps the direct child, so the loop ends only once it has exited.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end_by) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The descendants were listed before the kill; signal 0 only tests that each still exists.
    for (pid_t member : tree) {
        while (member != pid && ::kill(member, 0) == 0) {
            if (Clock::now() > end_by) ::kill(member, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return sample;
}

// Takes a copy to sort. With an even count it averages the middle pair: {3, 1, 4, 2} sorts to 1,
// 2, 3, 4 and gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A count that is not a number, or less than 1, becomes 1; with no argument there are 10 runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (::access(kMiniBrowser, X_OK) != 0) {
        std::fprintf(stderr, "%s is missing (it comes with libwebkit2gtk-4.1-0)\n", kMiniBrowser);
        return 1;
    }
    // mkdtemp replaces the Xs in place with a unique name.
    char folder[] = "/tmp/quorvel-startup-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    Server server;
    const std::string url = server.origin() + "/app";
    // The order matters: the report takes index 0 as the program's column and index 1 as
    // MiniBrowser's.
    std::vector<Contender> contenders = {
        {"quorvel",
         {std::string(QUORVEL_BIN_DIR) + "/quorvel-loopback"},
         std::string(folder) + "/quorvel",
         {"QUORVEL_TEST_ORIGIN=" + server.origin()}},
        {"MiniBrowser", {kMiniBrowser, url}, std::string(folder) + "/minibrowser", {}},
    };
    for (const auto& c : contenders) ::mkdir(c.home.c_str(), 0700);

    MapWatch maps;
    std::vector<std::vector<Sample>> samples(contenders.size());
    // Round -1 is the warm-up: both contenders run, but no sample is kept.
    for (int round = -1; round < runs; ++round) {
        // Turns alternate which goes first, so that neither always follows the other.
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            // In C++ -1 % 2 is -1, so the warm-up runs in reverse order (MiniBrowser first); round
            // 0 is in order, round 1 reversed, and so on.
            const std::size_t who = round % 2 == 0 ? k : contenders.size() - 1 - k;
            auto sample = run_once(contenders[who], server, maps);
            // One failed run ends the benchmark with status 1; run_once has already said why.
            if (!sample) return 1;
            if (round >= 0) samples[who].push_back(*sample);
        }
    }
    std::filesystem::remove_all(folder);

    struct Figure {
        const char* name;
        const char* unit;
        double (*of)(const Sample&);
    };
    // Memory is stored in KiB and reported in MiB.
    const Figure figures[] = {
        {"start -> GET /app", "ms", [](const Sample& s) { return s.request_ms; }},
        {"start -> load event", "ms", [](const Sample& s) { return s.load_ms; }},
        {"start -> window shown", "ms", [](const Sample& s) { return s.shown_ms; }},
        {"PSS, whole tree", "MiB", [](const Sample& s) { return double(s.total_kib) / 1024; }},
        {"PSS, largest process", "MiB", [](const Sample& s) { return double(s.largest_kib) / 1024; }},
    };
    std::printf("median of %d runs each        %12s %12s %8s\n", runs, "quorvel", "MiniBrowser", "ratio");
    for (const Figure& f : figures) {
        std::vector<double> ours, theirs;
        for (const Sample& s : samples[0]) ours.push_back(f.of(s));
        for (const Sample& s : samples[1]) theirs.push_back(f.of(s));
        const double a = median(ours), b = median(theirs);
        // Above 1x the program takes longer or uses more than MiniBrowser: 300 ms against 200 ms
        // prints 1.50x.
        std::printf("%-26s %9.1f %-3s %9.1f %-3s %7.2fx\n", f.name, a, f.unit, b, f.unit, a / b);
    }
    return 0;
}
