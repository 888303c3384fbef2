#include "printing/network.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/wait.h"
#include "printing/name_lookup.h"
#include "printing/unique_fd.h"

namespace quorvel::printing {
namespace {

using base::os_error_text;

using Clock = std::chrono::steady_clock;

Error network_error(std::string_view text) { return fail("Network error: " + std::string(text)); }

using Endpoint = SocketAddress;

// Closed only once the printer has acknowledged the whole job (see wait_acknowledged):
// a close with bytes still queued can lose them to a reset without the page hearing of it.
using Socket = UniqueFd;

// Acknowledgements wake no poll(), so the end-of-job wait looks at the output queue again
// and again: often for the first milliseconds, in which a printer nearby has taken the job,
// and then ever further apart, up to kAckPoll; on a local network a printer that reads
// answers well within it.
constexpr std::chrono::microseconds kFirstAckPoll{100};
constexpr int kFirstAckPolls = 20;
constexpr std::chrono::microseconds kAckPoll{5000};

// Decimal digits only: a sign, blanks or a hex prefix are not a port.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return std::uint16_t(value);
}

// An interface by name ("eth0") or by index ("2"), as long as this machine has it.
std::optional<std::uint32_t> zone_index(std::string_view zone) {
    if (zone.empty() || zone.size() >= IF_NAMESIZE) return std::nullopt;
    if (zone.find_first_not_of("0123456789") == std::string_view::npos) {
        std::uint32_t index = 0;
        const auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), index);
        char found[IF_NAMESIZE];
        if (error != std::errc() || end != zone.data() + zone.size() || index == 0 || !if_indextoname(index, found)) {
            return std::nullopt;
        }
        return index;
    }
    const unsigned index = if_nametoindex(std::string(zone).c_str());
    if (index == 0) return std::nullopt;
    return index;
}

// "a.b.c.d:port", "[v6]:port" or "[v6%zone]:port"; anything else (a name, an out-of-range
// port, an unknown zone) is left to the host:port path, which words the error.
std::optional<Endpoint> parse_literal(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = parse_port(address.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string_view host = address.substr(0, colon);

    Endpoint endpoint;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&endpoint.storage);
        std::string_view inside = host.substr(1, host.size() - 2);
        // A link-local address means nothing without the link it is on: "fe80::1%eth0"
        // or "fe80::1%2". A zone that names no interface of this machine is no literal.
        if (const auto percent = inside.find('%'); percent != std::string_view::npos) {
            const auto zone = zone_index(inside.substr(percent + 1));
            if (!zone) return std::nullopt;
            v6->sin6_scope_id = *zone;
            inside = inside.substr(0, percent);
        }
        const std::string text(inside);
        if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        endpoint.length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.storage);
        const std::string text(host);
        if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) != 1) return std::nullopt;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(*port);
        endpoint.length = sizeof *v4;
    }
    return endpoint;
}

std::string lookup_error_text(int code, int saved_errno) {
    if (code == EAI_SYSTEM) return os_error_text(saved_errno);
    base::UntranslatedMessages untranslated;
    return gai_strerror(code);
}

// What an address reads as before any lookup: a literal endpoint, or a host name and port.
struct Target {
    std::optional<Endpoint> literal;
    std::string host;
    std::uint16_t port = 0;
};

Result<Target> read_target(std::string_view address) {
    // The resolver reads C strings: a NUL would make it reach another host than the one named.
    if (address.find('\0') != std::string_view::npos) return network_error("invalid socket address");
    if (auto literal = parse_literal(address)) return Target{literal, {}, 0};

    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return network_error("invalid socket address");
    const auto port = parse_port(address.substr(colon + 1));
    if (!port) return network_error("invalid port value");
    return Target{std::nullopt, std::string(address.substr(0, colon)), *port};
}

Result<std::vector<Endpoint>> resolve(std::string_view address) {
    auto target = read_target(address);
    if (!target) return std::move(target).take_error();
    if (target->literal) return std::vector<Endpoint>{*target->literal};
    const std::uint16_t port = target->port;

    LookupAnswer answer = look_up_within(target->host, kNameLookupLimit);
    if (answer.code != 0) return network_error(lookup_error_text(answer.code, answer.system_error));

    std::vector<Endpoint> endpoints = std::move(answer.addresses);
    for (Endpoint& endpoint : endpoints) {
        if (endpoint.storage.ss_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&endpoint.storage)->sin_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in6*>(&endpoint.storage)->sin6_port = htons(port);
        }
    }
    if (endpoints.empty()) return network_error("could not resolve to any addresses");
    return endpoints;
}

// The socket stays non-blocking for its whole life: that is what lets both waits be bounded.
Result<Socket> connect_to(const Endpoint& endpoint) {
    Socket socket(::socket(endpoint.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (socket.fd() < 0) return fail(os_error_text(errno));
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&endpoint.storage), endpoint.length) == 0) {
        return socket;
    }
    // An interrupted connect goes on in the background, like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) return fail(os_error_text(errno));
    if (const int error = base::wait_writable(socket.fd(), Clock::now() + kNetworkConnectLimit); error != 0) {
        return fail(os_error_text(error));
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return fail(os_error_text(error));
    return socket;
}

// Each address in resolution order; the page is told why the last one failed.
Result<Socket> connect_any(const std::vector<Endpoint>& endpoints) {
    std::string last_error;
    for (const Endpoint& endpoint : endpoints) {
        auto socket = connect_to(endpoint);
        if (socket) return socket;
        last_error = socket.error();
    }
    return network_error(last_error);
}

// Whatever the printer sends (automatic status back, answers to the job's own queries) is
// read and dropped: left unread, it would turn our close into a reset that destroys the
// job's tail on the way. 0, or the errno that ends the job.
int discard_input(int fd, bool& peer_done) {
    std::uint8_t sink[4096];
    // Bounded, so that a printer that never stops talking cannot keep the job from sending.
    for (int reads = 0; reads < 64 && !peer_done; ++reads) {
        const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0) continue;
        if (got == 0) {
            peer_done = true;  // it may still be reading; its acknowledgements tell
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return errno;
    }
    // After the printer's own end of stream, recv() no longer reports a reset.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// The stall clock restarts with every byte the kernel takes, so a slow printer that keeps
// reading is never cut off; only one that stops altogether is.
Outcome send_all(int fd, std::span<const std::uint8_t> payload, bool& peer_done) {
    auto deadline = Clock::now() + kNetworkSendStallLimit;
    while (!payload.empty()) {
        if (const int error = discard_input(fd, peer_done); error != 0) return fail(os_error_text(error));
        // MSG_NOSIGNAL: a printer that hangs up must give an error text, not kill the program.
        const ssize_t sent = ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            payload = payload.subspan(std::size_t(sent));
            deadline = Clock::now() + kNetworkSendStallLimit;
            continue;
        }
        if (sent == 0) return fail("failed to write whole buffer");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(os_error_text(errno));

        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail(os_error_text(ETIMEDOUT));
        pollfd entry{fd, short(POLLOUT | (peer_done ? 0 : POLLIN)), 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready == 0) return fail(os_error_text(ETIMEDOUT));
        if (ready < 0 && errno != EINTR) return fail(os_error_text(errno));
    }
    return {};
}

// The job is printed only when the printer has acknowledged every byte and our end of
// stream: until then the bytes sit in our kernel, and a printer that resets now has not
// got them. The output queue counts what is unsent or unacknowledged, the end of stream
// included. The same stall bound as for sending applies: the wait goes on while the queue
// shrinks.
Outcome wait_acknowledged(int fd, bool& peer_done) {
    if (::shutdown(fd, SHUT_WR) != 0) {
        // A printer that reset the connection before this point is the failure to report,
        // not the "not connected" that follows from it.
        const int error = errno;
        bool ignored = false;
        const int pending = discard_input(fd, ignored);
        return fail(os_error_text(pending != 0 ? pending : error));
    }
    int smallest = INT_MAX;
    auto deadline = Clock::now() + kNetworkSendStallLimit;
    auto pause = kFirstAckPoll;
    for (int looks = 1;; ++looks) {
        if (looks > kFirstAckPolls) pause = std::min(2 * pause, kAckPoll);
        if (const int error = discard_input(fd, peer_done); error != 0) return fail(os_error_text(error));
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return fail(os_error_text(errno));
        if (queued <= 0) return {};
        const auto now = Clock::now();
        if (queued < smallest) {
            smallest = queued;
            deadline = now + kNetworkSendStallLimit;
        } else if (now >= deadline) {
            return fail(os_error_text(ETIMEDOUT));
        }
        if (peer_done) {
            // Its end of stream keeps the socket readable: poll() would not wait.
            std::this_thread::sleep_for(pause);
        } else {
            pollfd entry{fd, POLLIN, 0};
            const timespec wait{0, long(std::chrono::nanoseconds(pause).count())};
            if (::ppoll(&entry, 1, &wait, nullptr) < 0 && errno != EINTR) return fail(os_error_text(errno));
        }
    }
}

}  // namespace

Outcome print_network(std::string_view address, std::span<const std::uint8_t> payload) {
    auto endpoints = resolve(address);
    if (!endpoints) return std::move(endpoints).take_error();
    auto socket = connect_any(*endpoints);
    if (!socket) return std::move(socket).take_error();
    // An empty job still connects: the page learns whether the printer can be reached.
    // It has nothing to deliver, so it closes at once rather than wait a round trip for
    // an acknowledgement that would tell nothing more.
    if (payload.empty()) return {};
    bool peer_done = false;
    if (Outcome sent = send_all(socket->fd(), payload, peer_done); !sent) return sent;
    return wait_acknowledged(socket->fd(), peer_done);
}

Result<NetworkAddress> read_network_address(std::string_view address) {
    auto target = read_target(address);
    if (!target) return std::move(target).take_error();
    NetworkAddress read;
    if (!target->literal) {
        read.host = std::move(target->host);
        read.port = target->port;
        return read;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr_storage& storage = target->literal->storage;
    if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        read.kind = NetworkAddress::Kind::ipv6;
        read.zone = v6.sin6_scope_id;
        read.port = ntohs(v6.sin6_port);
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        read.kind = NetworkAddress::Kind::ipv4;
        read.port = ntohs(v4.sin_port);
    }
    read.host = text;
    return read;
}

}  // namespace quorvel::printing
