// What a network printer receives, and what the page is told when it cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "printing/loopback_printer.h"
#include "printing/network.h"
#include "printing/time_margins.h"

namespace quorvel::printing {
namespace {

using testing::Endpoint;
using testing::kEarlyMargin;
using testing::kLateMargin;
using testing::LoopbackPrinter;
using testing::RefusingPort;

std::vector<std::uint8_t> every_byte_value() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = std::uint8_t(i);
    return bytes;
}

// Not periodic, so a lost, doubled or swapped chunk cannot line up by chance.
std::vector<std::uint8_t> noise(std::size_t size) {
    std::mt19937 generator(20240917);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = std::uint8_t(generator());
    return bytes;
}

TEST(NetworkPrint, PrinterReceivesTheJobUnchangedAndInOrder) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    for (const auto& job : {every_byte_value(), noise(200 * 1024)}) {
        SCOPED_TRACE(job.size());
        const Outcome outcome = print_network(printer.address(), job);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(printer.next_job(), job);
    }
}

TEST(NetworkPrint, EachJobOpensItsOwnConnectionAndClosesItBeforeReturning) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    const std::vector<std::uint8_t> first = {0x1B, 0x40, 'o', 'n', 'e'};
    const std::vector<std::uint8_t> second = {0x1B, 0x40, 't', 'w', 'o'};

    ASSERT_TRUE(print_network(printer.address(), first).ok());
    // The printer only sees the end of a job once our side has closed it; a kept-open
    // connection would leave it waiting here.
    EXPECT_EQ(printer.next_job(), first);
    ASSERT_TRUE(print_network(printer.address(), second).ok());
    EXPECT_EQ(printer.next_job(), second);
    EXPECT_EQ(printer.connections(), 2);
}

TEST(NetworkPrint, EmptyJobConnectsAndSendsNothing) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    const Outcome outcome = print_network(printer.address(), {});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(printer.next_job(), std::vector<std::uint8_t>{});
    EXPECT_EQ(printer.connections(), 1);
}

TEST(NetworkPrint, RefusedConnectionIsANetworkErrorEvenForAnEmptyJob) {
    RefusingPort port;
    ASSERT_TRUE(port.ok());
    for (const auto& job : {std::vector<std::uint8_t>{}, every_byte_value()}) {
        const Outcome outcome = print_network(port.endpoint().text(), job);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Network error: Connection refused (os error 111)");
    }
}

TEST(NetworkPrint, PrinterHangingUpMidJobIsASendErrorNeverASuccess) {
    LoopbackPrinter printer(LoopbackPrinter::Peer::hangs_up_early);
    ASSERT_TRUE(printer.ok());
    // Far more than the socket buffers hold, so the hang-up lands while we are still sending.
    const Outcome outcome = print_network(printer.address(), noise(32 * 1024 * 1024));
    ASSERT_FALSE(outcome.ok());
    // Which of the two the kernel reports depends on when the reset arrives.
    EXPECT_THAT(outcome.error(),
                ::testing::AnyOf("Connection reset by peer (os error 104)", "Broken pipe (os error 32)"));
}

struct EndOfJobCase {
    const char* name;
    LoopbackPrinter::Peer peer;
    const char* outcome;  // empty: success
    bool waits_out_the_bound;
};

void PrintTo(const EndOfJobCase& c, std::ostream* out) { *out << c.name; }

class NetworkPrintEndOfJob : public ::testing::TestWithParam<EndOfJobCase> {};

// A job small enough to sit whole in the kernels' buffers once sent: only an end-of-job
// wait tells whether the printer got it.
TEST_P(NetworkPrintEndOfJob, JobCountsAsPrintedOnlyOnceThePrinterHasTakenIt) {
    const EndOfJobCase& c = GetParam();
    LoopbackPrinter printer(c.peer);
    ASSERT_TRUE(printer.ok());
    const auto job = noise(2 * 1024 * 1024);

    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = print_network(printer.address(), job);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(outcome.ok() ? "" : outcome.error(), c.outcome);
    if (outcome.ok()) {
        const auto received = printer.next_job();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->size(), job.size());
        EXPECT_TRUE(*received == job) << "the printer got other bytes than the job's";
    }
    if (c.waits_out_the_bound) {
        EXPECT_GE(took, kNetworkSendStallLimit - kEarlyMargin);
        EXPECT_LT(took, kNetworkSendStallLimit + kLateMargin);
    } else {
        EXPECT_LT(took, kNetworkSendStallLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(, NetworkPrintEndOfJob,
                         ::testing::Values(EndOfJobCase{"TalksBackAndReadsSlowly",
                                                        LoopbackPrinter::Peer::talks_back_reads_slowly, "", false},
                                           EndOfJobCase{"ResetsHalfway", LoopbackPrinter::Peer::resets_halfway,
                                                        "Connection reset by peer (os error 104)", false},
                                           EndOfJobCase{"StopsReading", LoopbackPrinter::Peer::never_reads,
                                                        "Connection timed out (os error 110)", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(NetworkPrint, EveryJobClosesItsSocketWhateverTheOutcome) {
    LoopbackPrinter printer;
    LoopbackPrinter hangs_up(LoopbackPrinter::Peer::hangs_up_early);
    RefusingPort refusing;
    ASSERT_TRUE(printer.ok() && hangs_up.ok() && refusing.ok());
    const int before = testing::open_descriptor_count();

    EXPECT_TRUE(print_network(printer.address(), every_byte_value()).ok());
    EXPECT_TRUE(print_network(printer.address(), {}).ok());
    EXPECT_FALSE(print_network(hangs_up.address(), noise(32 * 1024 * 1024)).ok());
    EXPECT_FALSE(print_network(refusing.endpoint().text(), every_byte_value()).ok());
    // The printers close their side before handing the job over, so by now only our
    // own descriptors could still be open.
    EXPECT_TRUE(printer.next_job() && printer.next_job() && hangs_up.next_job());

    EXPECT_EQ(testing::open_descriptor_count(), before);
}

}  // namespace
}  // namespace quorvel::printing
