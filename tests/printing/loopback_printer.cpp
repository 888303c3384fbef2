#include "printing/loopback_printer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

namespace quorvel::printing::testing {

Endpoint Endpoint::loopback_v4(std::uint16_t port) {
    Endpoint endpoint;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    endpoint.length = sizeof *v4;
    return endpoint;
}

Endpoint Endpoint::loopback_v6(std::uint16_t port) {
    Endpoint endpoint;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&endpoint.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    endpoint.length = sizeof *v6;
    return endpoint;
}

Endpoint Endpoint::from(const sockaddr* address, socklen_t length) {
    Endpoint endpoint;
    std::memcpy(&endpoint.storage, address, length);
    endpoint.length = length;
    return endpoint;
}

std::uint16_t Endpoint::port() const {
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

Endpoint Endpoint::with_port(std::uint16_t port) const {
    Endpoint copy = *this;
    if (family() == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&copy.storage)->sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in*>(&copy.storage)->sin_port = htons(port);
    }
    return copy;
}

std::string Endpoint::host() const {
    char host[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, host, sizeof host);
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, host, sizeof host);
    }
    return host;
}

std::string Endpoint::text() const {
    if (family() == AF_INET6) return "[" + host() + "]:" + std::to_string(port());
    return host() + ":" + std::to_string(port());
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() { return std::exchange(fd_, -1); }

Fd bind_tcp(const Endpoint& where, Endpoint& bound, int receive_buffer) {
    Fd fd(::socket(where.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    if (where.family() == AF_INET6) {
        const int only = 1;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    // Set before listen so accepted connections inherit it: with a small window the
    // sender's buffers fill after a few MiB instead of tens.
    if (receive_buffer > 0) {
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&where.storage), where.length) != 0) return Fd();
    bound = where;
    socklen_t length = sizeof bound.storage;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound.storage), &length);
    bound.length = length;
    return fd;
}

RefusingPort::RefusingPort(const Endpoint& where) : fd_(bind_tcp(where, endpoint_)) {}

SilentPort::SilentPort(const Endpoint& where) {
    listener_ = bind_tcp(where, endpoint_);
    // Backlog 0 leaves room for exactly one connection that nobody accepts; it is ours.
    if (!listener_ || ::listen(listener_.get(), 0) != 0) return;
    Fd queued(::socket(where.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!queued) return;
    if (::connect(queued.get(), reinterpret_cast<const sockaddr*>(&endpoint_.storage), endpoint_.length) != 0) return;
    queued_ = std::move(queued);
}

LoopbackPrinter::LoopbackPrinter(Peer peer, const Endpoint& where) : peer_(peer) {
    const int receive_buffer = peer == Peer::reads_all ? 0 : 64 * 1024;
    Fd listener = bind_tcp(where, endpoint_, receive_buffer);
    if (!listener || ::listen(listener.get(), 8) != 0) return;
    listener_ = std::move(listener);
    thread_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<std::vector<std::uint8_t>> LoopbackPrinter::next_job(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, wait, [this] { return !jobs_.empty(); })) return std::nullopt;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

// Short polls so that the destructor is never kept waiting by a sender that went quiet.
bool LoopbackPrinter::wait_readable(int fd) {
    while (!stop_) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) > 0) return true;
    }
    return false;
}

void LoopbackPrinter::serve() {
    while (wait_readable(listener_.get())) {
        Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        ++connections_;
        serve_one(std::move(connection));
    }
}

void LoopbackPrinter::serve_one(Fd connection) {
    if (peer_ == Peer::never_reads) {
        held_.push_back(std::move(connection));
        return;
    }
    const bool talks_back = peer_ == Peer::talks_back_reads_slowly;
    const auto send_status = [&] { (void)::send(connection.get(), kStatus, sizeof kStatus, MSG_NOSIGNAL); };
    if (talks_back) send_status();

    std::vector<std::uint8_t> job;
    std::uint8_t buffer[64 * 1024];
    const std::size_t chunk = talks_back ? 8 * 1024 : sizeof buffer;
    while (wait_readable(connection.get())) {
        const ssize_t got = ::read(connection.get(), buffer, chunk);
        if (got <= 0) break;
        const std::size_t before = job.size();
        job.insert(job.end(), buffer, buffer + got);
        // Closing with unread data makes the kernel answer with a reset, as a printer
        // that is switched off mid-receipt would.
        if (peer_ == Peer::hangs_up_early) break;
        if (peer_ == Peer::resets_halfway && job.size() >= kResetAfter) {
            // No lingering: the close is a reset whatever is still unread.
            const linger now{1, 0};
            ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            break;
        }
        if (talks_back) {
            if (before / (256 * 1024) != job.size() / (256 * 1024)) send_status();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A printer that reports its state once more after the job: nobody reads it any more.
    if (talks_back) send_status();
    connection = Fd();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    arrived_.notify_all();
}

int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace quorvel::printing::testing
