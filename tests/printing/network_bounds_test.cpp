// A job must not hold the main thread longer than the transport's bounds, nor give up sooner.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printing/loopback_printer.h"
#include "printing/name_lookup.h"
#include "printing/network.h"
#include "printing/private_network.h"
#include "printing/time_margins.h"

namespace quorvel::printing {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Fd;
using testing::kEarlyMargin;
using testing::kLateMargin;
using testing::LoopbackPrinter;
using testing::SilentPort;

TEST(NetworkPrintBounds, ConnectionThatIsNeverAnsweredTimesOut) {
    SilentPort port;
    ASSERT_TRUE(port.ok());
    const auto start = Clock::now();
    const Outcome outcome = print_network(port.endpoint().text(), std::vector<std::uint8_t>{0x1B, 0x40});
    const auto took = Clock::now() - start;

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Network error: Connection timed out (os error 110)");
    EXPECT_GE(took, kNetworkConnectLimit - kEarlyMargin);
    EXPECT_LT(took, kNetworkConnectLimit + kLateMargin);
}

TEST(NetworkPrintBounds, PrinterThatStopsTakingDataEndsTheJob) {
    LoopbackPrinter printer(LoopbackPrinter::Peer::never_reads);
    ASSERT_TRUE(printer.ok());
    // Far more than both socket buffers hold, so sending really does stall.
    const std::vector<std::uint8_t> job(32 * 1024 * 1024, 0x20);
    const auto start = Clock::now();
    const Outcome outcome = print_network(printer.address(), job);
    const auto took = Clock::now() - start;

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Connection timed out (os error 110)");
    EXPECT_GE(took, kNetworkSendStallLimit - kEarlyMargin);
    EXPECT_LT(took, kNetworkSendStallLimit + kLateMargin);
}

// Takes DNS queries on port 53 of a loopback address and never answers: the kernel queues
// them, so the resolver waits, as it does for a name server that is down or cut off.
class SilentNameServer {
public:
    explicit SilentNameServer(const std::string& address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(53);
        if (!fd_ || ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
            ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
            fd_ = Fd();
        }
    }
    bool ok() const { return bool(fd_); }

    // The name asked for by the first query that has arrived, in dotted form.
    std::optional<std::string> first_question() const {
        std::uint8_t query[512];
        const ssize_t got = ::recv(fd_.get(), query, sizeof query, MSG_DONTWAIT);
        // After the 12 bytes of the header, the name as labels, each after its length.
        std::string name;
        for (ssize_t at = 12; at < got;) {
            const std::size_t length = query[at++];
            if (length == 0) return name;
            if (length > 63 || at + ssize_t(length) > got) break;
            if (!name.empty()) name += '.';
            name.append(reinterpret_cast<const char*>(query + at), length);
            at += ssize_t(length);
        }
        return std::nullopt;
    }

private:
    Fd fd_;
};

// Left to itself the resolver would keep the job 10 s for one such server and about 30 s for
// three; the job may only wait out its own bound. Run in a network of its own, where these
// servers are the only ones.
TEST(NetworkPrintBounds, NameServersThatNeverAnswerFailTheLookupAtItsBound) {
    if (!testing::is_rerun()) {
        const testing::Rerun rerun = testing::rerun_current_test();
        std::cout << rerun.output;
        if (rerun.exit_code == testing::kCannotIsolate) {
            GTEST_SKIP() << "no private network for a silent name server here: " << rerun.why_not;
        }
        EXPECT_EQ(rerun.exit_code, 0) << "the test failed in its private network (its output is above)";
        return;
    }

    const std::vector<std::string> servers_at = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    std::string resolv_conf;
    for (const auto& at : servers_at) resolv_conf += "nameserver " + at + "\n";
    if (std::string why = testing::enter_private_network(resolv_conf); !why.empty()) testing::give_up_here(why);
    std::vector<std::unique_ptr<SilentNameServer>> servers;
    for (const auto& at : servers_at) {
        servers.push_back(std::make_unique<SilentNameServer>(at));
        ASSERT_TRUE(servers.back()->ok()) << "no name server on " << at << ":53";
    }

    // In no hosts file, and in a domain the resolver sends on to the name servers.
    const std::string name = "printer.quorvel.test";
    const auto start = Clock::now();
    const Outcome outcome = print_network(name + ":9100", std::vector<std::uint8_t>{0x1B, 0x40});
    const auto took = Clock::now() - start;

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Network error: Temporary failure in name resolution");
    EXPECT_GE(took, kNameLookupLimit - kEarlyMargin);
    EXPECT_LT(took, kNameLookupLimit + kLateMargin);
    // The lookup really met a silent server, rather than being turned away before asking.
    EXPECT_EQ(servers.front()->first_question(), name);
    std::cout << "the job failed after " << std::chrono::duration<double>(took).count() << " s\n";
}

}  // namespace
}  // namespace quorvel::printing
