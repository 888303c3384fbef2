// What one print job costs on its way from the page to a network printer, side by side:
//   print_document  the application's page in the real engine calls the shell, which
//                   writes the job to a loopback printer;
//   socket          the same bytes written by a plain client in this process (the limit);
//   fetch           the same job POSTed with fetch from the same page to a loopback HTTP
//                   endpoint on another origin, as a browser-only print bridge carries it.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" quorvel_bench_print
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace {

using namespace quorvel::e2e;
using quorvel::printing::testing::bind_tcp;
using quorvel::printing::testing::Endpoint;
using quorvel::printing::testing::Fd;
using quorvel::printing::testing::LoopbackPrinter;

// A loopback HTTP/1.1 endpoint that takes POSTed jobs on kept-alive connections and
// admits the page's cross-origin requests (preflight included).
class BridgeEndpoint {
public:
    // On a port the kernel chose.
    BridgeEndpoint() {
        Fd bound = bind_tcp(Endpoint::loopback_v4(), where_);
        if (!bound || ::listen(bound.get(), 16) != 0) {
            std::perror("bridge endpoint");
            std::exit(1);
        }
        listener_ = bound.release();
        thread_ = std::thread([this] { serve(); });
    }
    const Endpoint& endpoint() const { return where_; }
    ~BridgeEndpoint() {
        stop_ = true;
        thread_.join();
        for (auto& t : connections_) t.join();
        ::close(listener_);
    }

    // The bodies POSTed since the last call.
    std::vector<std::vector<std::uint8_t>> take_jobs() {
        std::lock_guard lock(mutex_);
        return std::exchange(jobs_, {});
    }

private:
    bool readable(int fd) {
        while (!stop_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void serve() {
        while (readable(listener_)) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            connections_.emplace_back([this, fd] { answer(fd); });
        }
    }

    static void send_all(int fd, const std::string& text) {
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
    }

    void answer(int fd) {
        std::string buffer;
        char chunk[256 * 1024];
        const auto fill = [&] {
            if (!readable(fd)) return false;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, std::size_t(n));
            return true;
        };
        for (;;) {
            std::size_t head_end;
            while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!fill()) return ::close(fd), void();
            std::string head = buffer.substr(0, head_end);
            buffer.erase(0, head_end + 4);
            std::size_t length = 0;
            for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
                length = std::stoul(head.substr(at + 17));
            while (buffer.size() < length)
                if (!fill()) return ::close(fd), void();
            const std::string cors = "Access-Control-Allow-Origin: *\r\n";
            if (head.starts_with("options ")) {
                send_all(fd, "HTTP/1.1 204 No Content\r\n" + cors +
                                 "Access-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: Content-Type\r\n"
                                 "Access-Control-Max-Age: 600\r\nContent-Length: 0\r\n\r\n");
            } else {
                {
                    std::lock_guard lock(mutex_);
                    jobs_.emplace_back(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
                }
                send_all(fd, "HTTP/1.1 200 OK\r\n" + cors + "Content-Length: 0\r\n\r\n");
            }
            buffer.erase(0, length);
        }
    }

    Endpoint where_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> jobs_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Connect, write everything, close: what the network transport does, with nothing around it.
double socket_job_ms(const Endpoint& printer, const std::vector<std::uint8_t>& job) {
    const auto start = std::chrono::steady_clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&printer.storage), printer.length) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    for (std::size_t sent = 0; sent < job.size();) {
        const ssize_t n = ::send(fd, job.data() + sent, job.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::exit(1);
        }
        sent += std::size_t(n);
    }
    ::close(fd);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Per-job times measured inside the page around awaited calls, for several kinds of job
// taking turns batch by batch, so that a change in the machine's load falls on all alike.
// The engine's clock ticks in whole milliseconds, so each sample is the mean of a batch of
// calls long enough for that not to matter. The first round warms up and is dropped.
std::vector<std::vector<double>> page_times(ApplicationPage& page, const std::vector<std::string>& jobs, int batch,
                                            int samples) {
    std::string body =
        "const times = [];\n"
        "for (let k = 0; k < " +
        std::to_string(jobs.size()) +
        "; ++k) times.push([]);\n"
        "for (let s = 0; s <= " +
        std::to_string(samples) + "; ++s) {\n";
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        body +=
            "  {\n    const start = performance.now();\n"
            "    for (let i = 0; i < " +
            std::to_string(batch) + "; ++i) {\n" + jobs[k] +
            "\n    }\n"
            "    if (s > 0) times[" +
            std::to_string(k) + "].push((performance.now() - start) / " + std::to_string(batch) + ");\n  }\n";
    }
    body += "}\nreturn times;";
    const auto result = page.eval(body);
    if (!result.is_array() || result.size() != jobs.size()) {
        std::fprintf(stderr, "the page failed: %s\n", result.dump().c_str());
        std::exit(1);
    }
    return result.get<std::vector<std::vector<double>>>();
}

bool all_equal(const std::vector<std::vector<std::uint8_t>>& jobs, const std::vector<std::uint8_t>& expected,
               std::size_t count) {
    if (jobs.size() != count) return false;
    return std::all_of(jobs.begin(), jobs.end(), [&](const auto& job) { return job == expected; });
}

long status_kib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Starts a new peak of the process's resident size at its current size.
bool reset_peak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

struct Row {
    std::size_t size;
    double print_ms, socket_ms, fetch_ms;
    double empty_ms, carried_ms, decoded_ms, copy_ms;
};

}  // namespace

int main() {
    LoopbackPrinter printer;
    BridgeEndpoint bridge;
    if (!printer.ok()) {
        std::fprintf(stderr, "the printer cannot listen\n");
        return 1;
    }
    ApplicationPage page;
    if (!page.shown()) {
        std::fprintf(stderr, "the application did not show\n%s", page.program().error_output().c_str());
        return 1;
    }
    const pid_t shell = page.program().pid();

    const std::string address = "'" + printer.address() + "'";
    const std::string print_one =
        "      await window.__SHELL_IPC__.invoke('print_document', {connexionType: 'network', printerAddress: " +
        address + ", payload: window.job});";
    const std::string fetch_one =
        "      const reply = await fetch('http://" + bridge.endpoint().text() +
        "/print', {method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: new "
        "Uint8Array(window.job)});\n"
        "      if (!reply.ok) throw new Error('bridge answered ' + reply.status);";
    // The same road cut short, to see what each stretch costs: a call that carries nothing;
    // the job carried to the shell and refused there by the grants before it is decoded;
    // the job decoded and dispatched, with no printer to send it to.
    const auto refused = [](const std::string& call, const std::string& answer) {
        return "      try { " + call + "; throw new Error('answered'); } catch (e) { if (e !== '" + answer +
               "') throw e; }";
    };
    const std::string empty_one = refused(
        "await window.__SHELL_IPC__.invoke('print_document', {connexionType: 'none', printerAddress: '', payload: []})",
        "No printer configured");
    const std::string carried_one = refused("await window.__SHELL_IPC__.invoke('bench_refused', {payload: window.job})",
                                            "Command bench_refused not allowed by ACL");
    const std::string decoded_one = refused(
        "await window.__SHELL_IPC__.invoke('print_document', {connexionType: 'none', printerAddress: " + address +
            ", payload: window.job})",
        "No printer configured");
    // What the call object does with the job on the page before anything is sent: each
    // element checked and copied into bytes.
    const std::string copy_one =
        "      const job = window.job, copy = new Uint8Array(job.length);\n"
        "      for (let j = 0; j < job.length; ++j) { const e = job[j]; if (typeof e !== 'number' || (e & 255) !== e) "
        "throw e; copy[j] = e; }";

    std::vector<Row> rows;
    long peak_kib = -1, text_bytes = 0;
    for (const std::size_t size : {std::size_t(1) << 10, std::size_t(64) << 10, std::size_t(1) << 20}) {
        // Batches of about 20 ms or more.
        const int batch = size >= (1u << 20) ? 4 : size >= (64u << 10) ? 20 : 40;
        const int samples = size >= (1u << 20) ? 11 : 15;
        const int jobs = batch * (samples + 1);
        const std::vector<std::uint8_t> job = pattern(size);
        // The job exists in the page as the front end holds it: an array of numbers.
        page.eval("window.job = " + pattern_js(size) + "; return window.job.length;");

        if (size == (1u << 20)) {
            // The shell's peak resident size over one job, above its size before it.
            text_bytes = long(page.eval("return JSON.stringify({connexionType: 'network', printerAddress: " + address +
                                        ", payload: window.job}).length")
                                  .get<double>());
            const long before = status_kib(shell, "VmRSS:");
            if (!reset_peak(shell)) {
                std::fprintf(stderr, "cannot reset the peak resident size of %d\n", int(shell));
                return 1;
            }
            page.eval(print_one + "\nreturn 0;");
            peak_kib = status_kib(shell, "VmHWM:") - before;
            if (!printer.next_job(std::chrono::seconds(10))) {
                std::fprintf(stderr, "print_document: the printer did not get the job\n");
                return 1;
            }
        }

        const auto times =
            page_times(page, {print_one, fetch_one, empty_one, carried_one, decoded_one, copy_one}, batch, samples);
        std::vector<std::vector<std::uint8_t>> received;
        for (int i = 0; i < jobs; ++i) {
            auto one = printer.next_job(std::chrono::seconds(10));
            if (!one) break;
            received.push_back(std::move(*one));
        }
        if (!all_equal(received, job, std::size_t(jobs))) {
            std::fprintf(stderr, "print_document: the printer did not get every job intact\n");
            return 1;
        }
        if (!all_equal(bridge.take_jobs(), job, std::size_t(jobs))) {
            std::fprintf(stderr, "fetch: the endpoint did not get every job intact\n");
            return 1;
        }

        std::vector<double> written;
        for (int i = 0; i < jobs; ++i) {
            const double ms = socket_job_ms(printer.endpoint(), job);
            if (i >= batch) written.push_back(ms);
            // Taken before the next job, as the page's jobs are.
            auto one = printer.next_job(std::chrono::seconds(10));
            if (!one || *one != job) {
                std::fprintf(stderr, "socket: the printer did not get the job intact\n");
                return 1;
            }
        }
        rows.push_back({size, median(times[0]), median(written), median(times[1]), median(times[2]), median(times[3]),
                        median(times[4]), median(times[5])});
    }

    const auto mbps = [](std::size_t size, double ms) { return double(size) / 1e6 / (ms / 1e3); };
    std::printf(
        "median per job (MB/s)     print_document          socket           fetch   print/socket  print/fetch\n");
    for (const Row& row : rows) {
        std::printf("%8zu KiB  %14.3f ms (%7.1f) %9.3f ms (%7.1f) %8.3f ms (%6.1f) %10.1fx %11.2fx\n", row.size >> 10,
                    row.print_ms, mbps(row.size, row.print_ms), row.socket_ms, mbps(row.size, row.socket_ms),
                    row.fetch_ms, mbps(row.size, row.fetch_ms), row.print_ms / row.socket_ms,
                    row.print_ms / row.fetch_ms);
    }
    std::printf("\nthe road, median per job    empty call   page copy     carried     decoded     printed\n");
    for (const Row& row : rows) {
        std::printf("%8zu KiB              %8.3f ms %8.3f ms %8.3f ms %8.3f ms %8.3f ms\n", row.size >> 10,
                    row.empty_ms, row.copy_ms, row.carried_ms, row.decoded_ms, row.print_ms);
    }
    std::printf(
        "\nshell process, one 1024 KiB job: peak %.1f MiB above its size before, %.2fx the job's JSON text "
        "(%.1f MiB)\n",
        double(peak_kib) / 1024, double(peak_kib) * 1024 / double(text_bytes), double(text_bytes) / (1 << 20));
    return 0;
}
