// A job must not hold the main thread longer than the transport's bounds, nor give up sooner.
#include <gtest/gtest.h>

#include "printing/loopback_printer.h"
#include "printing/network.h"

namespace quorvel::printing {
namespace {

using Clock = std::chrono::steady_clock;
using testing::LoopbackPrinter;
using testing::SilentPort;

// Generous above: a loaded machine may be slow to wake us, but never early.
constexpr auto late_margin = std::chrono::seconds(3);
constexpr auto early_margin = std::chrono::milliseconds(50);

TEST(NetworkPrintBounds, ConnectionThatIsNeverAnsweredTimesOut) {
    SilentPort port;
    ASSERT_TRUE(port.ok());
    const auto start = Clock::now();
    const Outcome outcome = print_network(port.endpoint().text(), std::vector<std::uint8_t>{0x1B, 0x40});
    const auto took = Clock::now() - start;

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Network error: Connection timed out (os error 110)");
    EXPECT_GE(took, network_connect_limit - early_margin);
    EXPECT_LT(took, network_connect_limit + late_margin);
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
    EXPECT_GE(took, network_send_stall_limit - early_margin);
    EXPECT_LT(took, network_send_stall_limit + late_margin);
}

}  // namespace
}  // namespace quorvel::printing
