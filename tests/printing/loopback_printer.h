// Printers and dead ends on the loopback interface, for driving the network transport.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::printing::testing {

// One socket address; port 0 lets bind pick a free one.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;

    static Endpoint loopback_v4(std::uint16_t port = 0);
    static Endpoint loopback_v6(std::uint16_t port = 0);
    static Endpoint from(const sockaddr* address, socklen_t length);

    int family() const { return storage.ss_family; }
    std::uint16_t port() const;
    Endpoint with_port(std::uint16_t port) const;
    // "127.0.0.1" or "::1".
    std::string host() const;
    // "127.0.0.1:9100" or "[::1]:9100", the form a page would send.
    std::string text() const;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// A TCP socket bound to where; invalid when the address is not available on this machine.
// Its local endpoint (with the port bind chose) is written to bound.
Fd bind_tcp(const Endpoint& where, Endpoint& bound, int receive_buffer = 0);

// Bound but not listening: every connection is refused, and no other test can take the port.
class RefusingPort {
public:
    explicit RefusingPort(const Endpoint& where = Endpoint::loopback_v4());
    bool ok() const { return bool(fd_); }
    const Endpoint& endpoint() const { return endpoint_; }

private:
    Endpoint endpoint_;
    Fd fd_;
};

// Listening with a full accept queue: the kernel drops further SYNs, so a connect there
// neither succeeds nor fails until the caller gives up.
class SilentPort {
public:
    explicit SilentPort(const Endpoint& where = Endpoint::loopback_v4());
    bool ok() const { return bool(queued_); }
    const Endpoint& endpoint() const { return endpoint_; }

private:
    Endpoint endpoint_;
    Fd listener_;
    Fd queued_;
};

// A raw TCP printer run by a thread of its own, taking one connection at a time.
class LoopbackPrinter {
public:
    enum class Peer {
        reads_all,       // reads each connection to its end, like a working printer
        never_reads,     // accepts, then takes no data: a jammed printer
        hangs_up_early,  // reads a little, then closes while the job is still coming
        // Sends status bytes of its own (on connecting and now and then while printing,
        // as automatic status back does) and reads at a paper-feeding pace.
        talks_back_reads_slowly,
        resets_halfway  // reads half a job's worth, then resets the connection
    };
    // What resets_halfway takes before resetting.
    static constexpr std::size_t kResetAfter = 1024 * 1024;
    // The status report talks_back_reads_slowly sends.
    static constexpr std::uint8_t kStatus[4] = {0x14, 0x00, 0x00, 0x0F};

    explicit LoopbackPrinter(Peer peer = Peer::reads_all, const Endpoint& where = Endpoint::loopback_v4());
    ~LoopbackPrinter();
    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

    bool ok() const { return bool(listener_); }
    const Endpoint& endpoint() const { return endpoint_; }
    std::string address() const { return endpoint_.text(); }

    // The bytes of the next connection once the sender has closed it (and the printer's
    // side is closed too); nothing if no connection ended within wait.
    std::optional<std::vector<std::uint8_t>> next_job(std::chrono::milliseconds wait = std::chrono::seconds(5));
    int connections() const { return connections_; }

private:
    void serve();
    void serve_one(Fd connection);
    bool wait_readable(int fd);

    Peer peer_;
    Endpoint endpoint_;
    Fd listener_;
    std::vector<Fd> held_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::vector<std::uint8_t>> jobs_;
    std::thread thread_;
};

// Open descriptors of this process, to see that a job leaves none behind.
int open_descriptor_count();

}  // namespace quorvel::printing::testing
