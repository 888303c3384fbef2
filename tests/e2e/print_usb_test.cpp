// A USB job from the application's page, through the real program, to a printer emulated
// with umockdev. The testbed and the printer's ioctl handler live in this process; the
// program, started under the same preload with the testbed's folder in UMOCKDEV_DIR, reaches
// them through the sockets that umockdev puts in that folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/print_page.h"
#include "printing/emulated_usb_printer.h"

namespace quorvel::e2e {
namespace {

using quorvel::testing::EmulatedUsbPrinter;
using quorvel::testing::UsbTestbed;
using ::testing::ElementsAre;

std::string usb_args(const std::string& address, const std::string& payload_js) {
    return "{connexionType: 'usb', printerAddress: '" + address + "', payload: " + payload_js + "}";
}

TEST(PrintFromTheApplication, UsbJobsReachTheEmulatedPrinter) {
    // Without a session bus address, GLib forks to ask dbus-launch for one. umockdev's
    // preload is not fork-safe: a child forked while another thread of the program holds
    // its path lock waits on that lock for ever, and the program never shows its window.
    // A bus that cannot be reached fails at once, with no fork.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-e2e-bus", 1);
    UsbTestbed bed;  // before the program starts: its environment names the testbed
    EmulatedUsbPrinter& printer = bed.plug({.vendor_id = 0x04B8, .product_id = 0x0E15});
    ApplicationPage page;
    ASSERT_TRUE(page.shown());

    // More than one 4096-byte buffer, so the job goes out in several transfers.
    EXPECT_EQ(page.call("print_document", usb_args("04B8:0E15", pattern_js(10000))), resolved(nullptr));
    ASSERT_TRUE(printer.wait_until_closed(bounds().page));
    EXPECT_TRUE(printer.received() == pattern(10000)) << printer.received().size() << " bytes";
    EXPECT_THAT(printer.events(), ElementsAre("open", "claim 0", "release 0", "close"));

    EXPECT_EQ(page.call("print_document", usb_args("04B8:0E16", "[27, 64]")),
              rejected("USB printer not found for 04B8:0E16"));
    EXPECT_EQ(printer.events().size(), 4u) << "a job for another printer leaves this one alone";
}

}  // namespace
}  // namespace quorvel::e2e
