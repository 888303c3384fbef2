// print_usb through the real libusb against printers emulated at the usbdevfs boundary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <utility>

#include "emulated_usb_printer.h"
#include "printing/usb.h"

namespace quorvel::printing {
namespace {

using quorvel::testing::EmulatedEndpoint;
using quorvel::testing::EmulatedPrinterSetup;
using quorvel::testing::EmulatedUsbPrinter;
using quorvel::testing::TransferFate;
using quorvel::testing::UsbTestbed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The USB interrupt transfer type as endpoint attributes encode it, given as the second field of
// an EmulatedEndpoint; the writer cases pass 2, bulk, in that place.
constexpr std::uint8_t kInterrupt = 3;
// How long a test waits for the job's close to reach the emulated device; events are read only
// after that, so a check does not race the close.
constexpr auto kCloseLimit = std::chrono::seconds(5);

// An ESC/POS-looking job whose 4096-byte slices all differ, so a reordering shows.
std::vector<std::uint8_t> job(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // 251 is prime and does not divide 4096, so 4096-byte slice k starts at 80k mod 251; for
    // example slice 1 starts at 80. The first 251 slices therefore all start at different points
    // of the cycle.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    const std::uint8_t start[] = {0x1B, 0x40, 0x00, 0xFF};
    // The opening bytes overwrite the pattern, and the size bound keeps jobs shorter than four
    // bytes, such as job(1), within the vector.
    for (std::size_t i = 0; i < size && i < sizeof start; ++i) bytes[i] = start[i];
    return bytes;
}

// Success becomes "ok" so every expectation compares one string, and a failure prints its message.
std::string outcome(const Outcome& result) { return result ? "ok" : result.error(); }

// Rebuilds the VID:PID the printer was plugged with and appends the endpoint only when one is
// given, so a null endpoint tests the default.
std::string address_of(const EmulatedPrinterSetup& setup, const char* endpoint = nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%04X", setup.vendor_id, setup.product_id);
    return endpoint ? std::string(text) + ":" + endpoint : text;
}

// The size of each transfer the device saw, in arrival order, to compare against the expected
// split into buffers.
std::vector<std::size_t> transfer_sizes(const EmulatedUsbPrinter& printer) {
    std::vector<std::size_t> sizes;
    for (const auto& transfer : printer.transfers()) sizes.push_back(transfer.bytes.size());
    return sizes;
}

// What happened to the device once the job's close has reached it.
std::vector<std::string> settled_events(EmulatedUsbPrinter& printer) {
    // On timeout the failure is recorded, but the events are still returned, so a late close shows
    // both as a failed wait and as a shorter trace.
    EXPECT_TRUE(printer.wait_until_closed(kCloseLimit));
    return printer.events();
}

// Expected both for a printed job and for one refused at the endpoint check: either way the claim
// is released and the device is closed.
const std::vector<std::string> kOpenedAndReleased = {"open", "claim 0", "release 0", "close"};

class UsbTransport : public ::testing::Test {
protected:
    // The fixture constructs a new bed for each test, so each test's plug() calls start from its
    // own bed.
    UsbTestbed bed;
};

TEST_F(UsbTransport, AddressErrorsComeBeforeTheBusIsTouched) {
    EmulatedUsbPrinter& printer = bed.plug();
    // All three errors are caught while the address is parsed, which is why the plugged printer
    // records no events at all.
    EXPECT_EQ(outcome(print_usb("04B8", job(10))), "USB address must be VID:PID or VID:PID:ENDPOINT");
    EXPECT_EQ(outcome(print_usb("04B8:0E15:", job(10))), "Invalid endpoint ''. Expected hex value.");
    EXPECT_EQ(outcome(print_usb("04B8:0E15:100", job(10))), "Invalid endpoint '100'. Expected hex value.");
    EXPECT_THAT(printer.events(), IsEmpty());
}

TEST_F(UsbTransport, NamesTheMissingPrinterByItsIdentifiers) {
    // The message pads both identifiers to four upper-case digits, so C4 becomes 00C4.
    EXPECT_EQ(outcome(print_usb("1A2B:C4", job(10))), "USB printer not found for 1A2B:00C4");

    EmulatedUsbPrinter& other = bed.plug({.vendor_id = 0x04B8, .product_id = 0x0E15});
    // The 0x prefixes and the endpoint piece leave the message unchanged; it names only the vendor
    // and the product.
    EXPECT_EQ(outcome(print_usb("0x1a2b:0xc4:02", job(10))), "USB printer not found for 1A2B:00C4");
    // Same vendor, other product: both identifiers must match.
    EXPECT_EQ(outcome(print_usb("04B8:0E16", job(10))), "USB printer not found for 04B8:0E16");
    EXPECT_THAT(other.events(), IsEmpty());
}

// (bus, address) of each attached device with these identifiers, in libusb's list order.
std::vector<std::pair<int, int>> listed(std::uint16_t vendor_id, std::uint16_t product_id) {
    std::vector<std::pair<int, int>> found;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return found;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(list[i], &descriptor);
        if (descriptor.idVendor == vendor_id && descriptor.idProduct == product_id) {
            found.emplace_back(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
        }
    }
    // The list is freed only when listing succeeded; the 1 also drops libusb's reference to each
    // device.
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(context);
    return found;
}

TEST_F(UsbTransport, FirstListedOfTwoIdenticalPrintersGetsEveryJob) {
    EmulatedUsbPrinter& one = bed.plug();
    EmulatedUsbPrinter& two = bed.plug();
    // Plug order does not fix which printer libusb lists first, so the test asks libusb and names
    // the two printers by that order.
    const auto order = listed(0x04B8, 0x0E15);
    ASSERT_EQ(order.size(), 2u);
    const bool one_first = order[0] == std::pair(one.bus(), one.address());
    EmulatedUsbPrinter& first = one_first ? one : two;
    EmulatedUsbPrinter& second = one_first ? two : one;

    const auto bytes = job(300);
    ASSERT_EQ(outcome(print_usb("04B8:0E15", bytes)), "ok");
    // Waiting for the first job's close keeps the two openings from overlapping in the event
    // trace.
    ASSERT_TRUE(first.wait_until_closed(kCloseLimit));
    ASSERT_EQ(outcome(print_usb("04B8:0E15", bytes)), "ok");

    // Two jobs, two separate openings, and the second printer never tried.
    EXPECT_THAT(settled_events(first),
                ElementsAre("open", "claim 0", "release 0", "close", "open", "claim 0", "release 0", "close"));
    // One transfer per job, because 300 bytes fit within a single buffer.
    EXPECT_EQ(first.transfers().size(), 2u);
    EXPECT_THAT(second.events(), IsEmpty());
}

struct EndpointCase {
    const char* name;
    // One endpoint list for each alternate setting of interface 0, indexed by setting number.
    std::vector<std::vector<EmulatedEndpoint>> alt_settings;
    int current_alt_setting;
    const char* endpoint;  // as written in the address; null for the default
    const char* outcome;
};

TEST_F(UsbTransport, EndpointIsCheckedInInterfaceZerosCurrentSetting) {
    const EndpointCase cases[] = {
        {"IN endpoint", {{{0x81}, {0x02}}}, 0, "81", "USB endpoint 0x81 unavailable: incorrect endpoint direction"},
        {"interrupt IN endpoint",
         {{{0x81, kInterrupt}}},
         0,
         "81",
         "USB endpoint 0x81 unavailable: incorrect endpoint direction"},
        {"interrupt OUT endpoint",
         {{{0x01, kInterrupt}}},
         0,
         nullptr,
         "USB endpoint 0x01 unavailable: incorrect endpoint type"},
        {"missing endpoint",
         {{{0x01}, {0x82}}},
         0,
         "0x0a",
         "USB endpoint 0x0A unavailable: specified endpoint does not exist on this interface"},
        {"endpoint only in the current setting", {{}, {{0x01}}}, 1, nullptr, "ok"},
        {"endpoint only in another setting",
         {{{0x01}}, {}},
         1,
         nullptr,
         "USB endpoint 0x01 unavailable: specified endpoint does not exist on this interface"},
        {"endpoint only in another setting, current 0",
         {{}, {{0x01}}},
         0,
         nullptr,
         "USB endpoint 0x01 unavailable: specified endpoint does not exist on this interface"},
    };
    // Each case gets its own product id, so print_usb reaches only the printer plugged for that
    // case even though earlier cases' printers are not unplugged here.
    std::uint16_t product = 0x1000;
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EmulatedPrinterSetup setup{
            .product_id = product++, .alt_settings = c.alt_settings, .current_alt_setting = c.current_alt_setting};
        EmulatedUsbPrinter& printer = bed.plug(setup);
        EXPECT_EQ(outcome(print_usb(address_of(setup, c.endpoint), job(100))), c.outcome);
        // The 100 bytes arrive only in the ok case; every refusal comes before any transfer.
        EXPECT_EQ(printer.received().size(), std::string_view(c.outcome) == "ok" ? 100u : 0u);
        EXPECT_EQ(settled_events(printer), kOpenedAndReleased);
    }
}

struct WriterCase {
    std::size_t payload;
    std::uint8_t endpoint;
    std::uint16_t max_packet_size;
    // Expected byte count of each transfer, in order.
    std::vector<std::size_t> transfers;
};

TEST_F(UsbTransport, JobGoesOutInWholeBuffersInOrder) {
    // Data leaves in 4096-byte buffers, each rounded up to whole packets, and the rest goes out in
    // a final flush. With 600-byte packets, 4096/600 is about 6.8, so 7 packets make 4200 bytes,
    // and 10000 - 2×4200 leaves 1600.
    const WriterCase cases[] = {
        {10'000, 0x01, 512, {4096, 4096, 1808}},
        {8192, 0x02, 512, {4096, 4096}},  // nothing left for the flush
        {4095, 0x01, 64, {4095}},
        {1, 0x03, 1024, {1}},
        {10'000, 0x01, 600, {4200, 4200, 1600}},  // 4096 rounded up to whole packets
    };
    std::uint16_t product = 0x2000;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.payload << " bytes, packets of " << c.max_packet_size);
        const EmulatedPrinterSetup setup{.product_id = product++,
                                         .alt_settings = {{{0x81}, {c.endpoint, 2, c.max_packet_size}}}};
        EmulatedUsbPrinter& printer = bed.plug(setup);
        char endpoint[3];
        // Two lower-case hex digits, such as "01", so the endpoint piece is also read without
        // regard to case.
        std::snprintf(endpoint, sizeof endpoint, "%02x", c.endpoint);
        const auto bytes = job(c.payload);

        ASSERT_EQ(outcome(print_usb(address_of(setup, endpoint), bytes)), "ok");
        EXPECT_EQ(transfer_sizes(printer), c.transfers);
        // The transfers joined together must equal the job byte for byte; because job() makes its
        // slices differ, this also rules out reordering.
        EXPECT_EQ(printer.received(), bytes);
        for (const auto& transfer : printer.transfers()) EXPECT_EQ(transfer.endpoint, c.endpoint);
        EXPECT_EQ(settled_events(printer), kOpenedAndReleased);
    }
}

TEST_F(UsbTransport, EmptyJobOpensClaimsAndReleasesWithoutATransfer) {
    EmulatedUsbPrinter& printer = bed.plug();
    EXPECT_EQ(outcome(print_usb("04B8:0E15", {})), "ok");
    EXPECT_THAT(printer.transfers(), IsEmpty());
    EXPECT_EQ(settled_events(printer), kOpenedAndReleased);
}

struct DriverCase {
    const char* name;
    const char* driver;
    const char* endpoint;
    const char* outcome;
    std::vector<std::string> events;
};

// Only the printer-class driver lends interface 0; what any other kernel driver holds is
// not a printer, and it keeps the interface.
TEST_F(UsbTransport, InterfaceIsBorrowedOnlyFromThePrinterClassDriver) {
    // The error expected when interface 0 is held by a kernel driver other than the printer-class
    // one.
    const char* incompatible = "USB interface claim failed: incompatible driver is installed for this device";
    // Open and close only: for these drivers the job never claims the interface.
    const std::vector<std::string> untouched = {"open", "close"};
    const DriverCase cases[] = {
        {"printed", "usblp", nullptr, "ok", {"open", "detach usblp", "claim 0", "release 0", "attach usblp", "close"}},
        {"endpoint refused",
         "usblp",
         "03",
         "USB endpoint 0x03 unavailable: specified endpoint does not exist on this interface",
         {"open", "detach usblp", "claim 0", "release 0", "attach usblp", "close"}},
        // Another program's claim through usbfs is not taken away.
        {"held by another program", "usbfs", nullptr, "USB interface claim failed: Resource busy", untouched},
        {"mass storage", "usb-storage", nullptr, incompatible, untouched},
        {"keyboard", "usbhid", nullptr, incompatible, untouched},
        {"modem", "cdc_acm", nullptr, incompatible, untouched},
    };
    std::uint16_t product = 0x3000;
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The kernel driver that holds interface 0 when the job starts.
        const EmulatedPrinterSetup setup{.product_id = product++, .interface_driver = c.driver};
        EmulatedUsbPrinter& printer = bed.plug(setup);
        const bool printed = std::string_view(c.outcome) == "ok";
        EXPECT_EQ(outcome(print_usb(address_of(setup, c.endpoint), job(64))), c.outcome);
        EXPECT_EQ(settled_events(printer), c.events);
        EXPECT_EQ(printer.received().size(), printed ? 64u : 0u);
        // Whether the job prints, fails at the endpoint or never claims, the interface must end
        // bound to the driver it started with.
        EXPECT_EQ(printer.bound_driver(), c.driver) << "the interface was not given back";
    }
}

TEST_F(UsbTransport, PrinterPulledOutMidJobFailsTheWriteAndIsGoneForTheNextJob) {
    EmulatedUsbPrinter& printer = bed.plug();
    // Transfer 1 is the second 4096-byte buffer; the device goes away during it, so only the first
    // buffer's bytes arrive.
    printer.set_fate(1, TransferFate::kUnplugMidway);
    const auto bytes = job(10'000);

    EXPECT_EQ(outcome(print_usb("04B8:0E15", bytes)),
              "USB write error: No such device (it may have been disconnected)");
    EXPECT_THAT(printer.received(), ElementsAreArray(bytes.begin(), bytes.begin() + 4096));
    // The close still reaches the device before it is unplugged; once unplugged, the address
    // matches no listed printer.
    EXPECT_TRUE(printer.wait_until_closed(kCloseLimit));

    bed.unplug(printer);
    EXPECT_EQ(outcome(print_usb("04B8:0E15", bytes)), "USB printer not found for 04B8:0E15");
}

TEST_F(UsbTransport, TransferReportedShortIsNotTakenForSuccess) {
    EmulatedUsbPrinter& printer = bed.plug();
    // A 100-byte job fits in one transfer, which goes out as the flush, so a short count there is
    // reported as a flush error.
    printer.set_fate(0, TransferFate::kShort);
    EXPECT_EQ(outcome(print_usb("04B8:0E15", job(100))), "USB flush error: Input/Output Error");
    EXPECT_EQ(settled_events(printer), kOpenedAndReleased);
}

struct StallCase {
    std::size_t payload;
    std::size_t stalled_transfer;
    const char* outcome;
    std::size_t received;
};

// Lets gtest describe a failing parameter in words rather than as raw bytes.
void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.payload << " bytes, transfer " << c.stalled_transfer << " never completes";
}

class UsbTransportStall : public UsbTransport, public ::testing::WithParamInterface<StallCase> {};

// Each case waits out the real bound, so each is a test of its own that CTest can run beside the others.
TEST_P(UsbTransportStall, TransferNotCompletedInTenSecondsFailsTheJob) {
    const StallCase& c = GetParam();
    EmulatedUsbPrinter& printer = bed.plug();
    // The chosen transfer stays pending, so only the job's own ten-second bound ends it.
    printer.set_fate(c.stalled_transfer, TransferFate::kNever);

    const auto started = std::chrono::steady_clock::now();
    const Outcome result = print_usb("04B8:0E15", job(c.payload));
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(outcome(result), c.outcome);
    // Allows 100 ms below ten seconds; the 15-second ceiling leaves room for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(9'900));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(printer.received().size(), c.received);
    // "discard" lies between claim and release: the pending transfer is dropped before the
    // interface is given back.
    EXPECT_THAT(settled_events(printer), ElementsAre("open", "claim 0", "discard", "release 0", "close"));
}

// 5000 bytes split into a 4096-byte write and a 904-byte flush. Stalling transfer 0 delivers
// nothing, and stalling transfer 1 lets the first 4096 bytes arrive. The empty prefix and the
// lambda name the two tests Write and Flush.
INSTANTIATE_TEST_SUITE_P(, UsbTransportStall,
                         ::testing::Values(StallCase{5000, 0, "USB write error: Operation timed out", 0},
                                           StallCase{5000, 1, "USB flush error: Operation timed out", 4096}),
                         [](const auto& test) { return test.param.stalled_transfer == 0 ? "Write" : "Flush"; });

}  // namespace
}  // namespace quorvel::printing
