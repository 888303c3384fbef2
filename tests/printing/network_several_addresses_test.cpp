// A printer name that resolves to several addresses: each is tried in resolution order.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "printing/loopback_printer.h"
#include "printing/network.h"
#include "printing/time_margins.h"

namespace quorvel::printing {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Endpoint;
using testing::kEarlyMargin;
using testing::kLateMargin;
using testing::LoopbackPrinter;
using testing::RefusingPort;
using testing::SilentPort;

std::vector<Endpoint> resolve_all(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<Endpoint> endpoints;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return endpoints;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        endpoints.push_back(Endpoint::from(entry->ai_addr, entry->ai_addrlen));
    }
    freeaddrinfo(found);
    return endpoints;
}

struct SeveralAddressName {
    std::string name;                 // empty when this machine offers none
    std::vector<Endpoint> addresses;  // in resolution order
    std::string why_not;
};

// The name used for the test hosts file; it must not exist anywhere else.
constexpr const char* kTestName = "quorvel-printer.test";

// Gives this process alone an /etc/hosts with a name for ::1 and 127.0.0.1; the machine's
// own file is left untouched. Must run before the process starts any thread.
std::string use_private_hosts_file() {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no private mount namespace: ") + std::strerror(errno);
    }
    // Without this the bind mount below could show through in the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make mounts private: ") + std::strerror(errno);
    }
    std::ostringstream hosts;
    hosts << std::ifstream("/etc/hosts").rdbuf();
    hosts << "\n::1 " << kTestName << "\n127.0.0.1 " << kTestName << "\n";
    char path[] = "/tmp/quorvel-hosts-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::string("no temporary file: ") + std::strerror(errno);
    const std::string text = hosts.str();
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    const bool mounted = written && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    const int mount_error = errno;
    ::unlink(path);
    if (!mounted) return std::string("cannot mount a hosts file: ") + std::strerror(mount_error);
    return "";
}

SeveralAddressName find_several_address_name() {
    // A stock Debian hosts file lists localhost as ::1 and as 127.0.0.1.
    if (auto addresses = resolve_all("localhost"); addresses.size() >= 2) return {"localhost", addresses, ""};
    if (std::string why_not = use_private_hosts_file(); !why_not.empty()) {
        return {"", {}, "localhost has a single address and " + why_not};
    }
    if (auto addresses = resolve_all(kTestName); addresses.size() >= 2) return {kTestName, addresses, ""};
    return {"", {}, "localhost has a single address, and so has a name set up for the test"};
}

const SeveralAddressName& several_address_name() {
    static const SeveralAddressName found = find_several_address_name();
    return found;
}

// The first and second address of the name get their fixtures on one shared port number,
// any further addresses a refusing port there too.
template <class First, class Second>
struct OnOnePort {
    std::unique_ptr<Second> second;
    std::unique_ptr<First> first;
    std::vector<std::unique_ptr<RefusingPort>> rest;
    std::uint16_t port = 0;
};

template <class First, class Second, class MakeSecond>
std::optional<OnOnePort<First, Second>> on_one_port(const std::vector<Endpoint>& addresses, MakeSecond make_second) {
    // The second fixture picks a free port; another process may already hold that
    // number on the other address, so a few tries may be needed.
    for (int attempt = 0; attempt < 20; ++attempt) {
        OnOnePort<First, Second> placed;
        placed.second = make_second(addresses[1]);
        if (!placed.second->ok()) return std::nullopt;
        placed.port = placed.second->endpoint().port();
        placed.first = std::make_unique<First>(addresses[0].with_port(placed.port));
        bool all = placed.first->ok();
        for (std::size_t i = 2; all && i < addresses.size(); ++i) {
            placed.rest.push_back(std::make_unique<RefusingPort>(addresses[i].with_port(placed.port)));
            all = placed.rest.back()->ok();
        }
        if (all) return placed;
    }
    return std::nullopt;
}

class NetworkPrintSeveralAddresses : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& found = several_address_name();
        if (found.name.empty()) GTEST_SKIP() << "no host name with several addresses here: " << found.why_not;
        name_ = found.name;
        addresses_ = found.addresses;
        std::cout << name_ << " resolves to";
        for (const auto& address : addresses_) std::cout << " " << address.host();
        std::cout << "\n";
    }

    std::string address(std::uint16_t port) const { return name_ + ":" + std::to_string(port); }

    std::string name_;
    std::vector<Endpoint> addresses_;
};

TEST_F(NetworkPrintSeveralAddresses, FirstAddressRefusesAndTheNextGetsTheWholeJob) {
    auto placed = on_one_port<RefusingPort, LoopbackPrinter>(addresses_, [](const Endpoint& where) {
        return std::make_unique<LoopbackPrinter>(LoopbackPrinter::Peer::reads_all, where);
    });
    ASSERT_TRUE(placed) << "could not set up a refusing port and a printer on one port number";

    const std::vector<std::uint8_t> job = {0x1B, 0x40, 'r', 'e', 'c', 'e', 'i', 'p', 't', 0x0A, 0x1D, 0x56, 0x00};
    const Outcome outcome = print_network(address(placed->port), job);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(placed->second->next_job(), job);
    EXPECT_EQ(placed->second->connections(), 1);
}

TEST_F(NetworkPrintSeveralAddresses, AddressThatNeverAnswersIsGivenUpAndTheLastFailureIsReported) {
    auto placed = on_one_port<SilentPort, RefusingPort>(
        addresses_, [](const Endpoint& where) { return std::make_unique<RefusingPort>(where); });
    ASSERT_TRUE(placed) << "could not set up a silent and a refusing port on one port number";

    const auto start = Clock::now();
    const Outcome outcome = print_network(address(placed->port), std::vector<std::uint8_t>{0x1B, 0x40});
    const auto took = Clock::now() - start;

    ASSERT_FALSE(outcome.ok());
    // The refusal comes from the last address, which was only tried once the first timed out.
    EXPECT_EQ(outcome.error(), "Network error: Connection refused (os error 111)");
    EXPECT_GE(took, kNetworkConnectLimit - kEarlyMargin);
    EXPECT_LT(took, kNetworkConnectLimit + kLateMargin);
}

}  // namespace
}  // namespace quorvel::printing
