// The connection kind picks the transport; only "network" may open anything here.
#include <gtest/gtest.h>

#include "printing/loopback_printer.h"
#include "printing/print_document.h"

namespace quorvel::printing {
namespace {

using testing::LoopbackPrinter;

struct KindCase {
    std::string connexion_type;
    std::string outcome;  // empty: success
};

TEST(PrintDocument, ConnectionKindIsMatchedExactly) {
    const std::vector<KindCase> cases = {
        {"network", ""},
        {"none", "No printer configured"},
        {"usb", "Invalid vendor id '127.0.0.1'. Expected hex value."},  // the loopback address is no VID:PID
        {"bluetooth", "COM error: No such file or directory"},          // no port named after the loopback address
        {"Network", "Unknown type"},
        {"NONE", "Unknown type"},
        {"USB", "Unknown type"},
        {" network", "Unknown type"},
        {"network ", "Unknown type"},
        {"none ", "Unknown type"},
        {"", "Unknown type"},
        {"serial", "Unknown type"},
        {"tcp", "Unknown type"},
    };

    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    const std::vector<std::uint8_t> job = {0x1B, 0x40, 'k', 'i', 'n', 'd'};
    const std::vector<std::uint8_t> marker = {0xEE};
    for (const KindCase& row : cases) {
        SCOPED_TRACE("connexionType \"" + row.connexion_type + "\"");
        const Outcome outcome = print_document(row.connexion_type, printer.address(), job);
        EXPECT_EQ(outcome.ok() ? "" : outcome.error(), row.outcome);

        // Connections reach the printer one after the other, so if this kind opened one,
        // its job is what the printer sees before the marker job.
        ASSERT_TRUE(print_document("network", printer.address(), marker).ok());
        if (row.outcome.empty()) {
            EXPECT_EQ(printer.next_job(), job);
        }
        EXPECT_EQ(printer.next_job(), marker);
    }
}

TEST(PrintDocument, NoneFailsWhateverTheAddressAndPayload) {
    for (std::string_view address : {"", "192.168.1.100:9100", "COM3", "0483:5743"}) {
        const Outcome outcome = print_document("none", address, {});
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "No printer configured");
    }
}

}  // namespace
}  // namespace quorvel::printing
