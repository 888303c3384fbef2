// USB receipt printers: one raw job by bulk OUT transfer on interface 0, over libusb.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct libusb_device;

namespace quorvel::printing {

// The printer as the page names it: "VID:PID" or "VID:PID:ENDPOINT", hexadecimal.
struct UsbPrinterAddress {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    // Used as written: bit 7 (IN) is neither added nor removed.
    std::uint8_t endpoint = 0x01;

    bool operator==(const UsbPrinterAddress&) const = default;
};

Result<UsbPrinterAddress> parse_usb_address(std::string_view address);

// Hexadecimal with optional 0x/0X prefixes and one optional '+'; label names the field
// in the error text, which quotes text exactly as it came in.
Result<std::uint16_t> parse_hex_u16(std::string_view text, std::string_view label);
Result<std::uint8_t> parse_hex_u8(std::string_view text, std::string_view label);

struct UsbDeviceRelease {
    void operator()(libusb_device* device) const;
};
// One reference to an entry of libusb's device list.
using UsbDevice = std::unique_ptr<libusb_device, UsbDeviceRelease>;

// The first device in list order with both identifiers, or none. Every other entry is
// released by the time it returns.
UsbDevice find_usb_device(std::vector<UsbDevice> devices, std::uint16_t vendor_id, std::uint16_t product_id);

// "USB flush error: " and libusb's text for the error code of the final flush.
std::string usb_flush_error_text(int libusb_error);

// Finds the printer afresh, opens it, claims interface 0, writes the whole payload through
// a buffered writer, flushes and releases everything again, on every path.
Outcome print_usb(std::string_view address, std::span<const std::uint8_t> payload);

}  // namespace quorvel::printing
