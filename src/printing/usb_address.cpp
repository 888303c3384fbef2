// Reading the page's USB printer address: "VID:PID" or "VID:PID:ENDPOINT".
#include <string>

#include "base/text.h"
#include "printing/usb.h"

namespace quorvel::printing {
namespace {

std::string_view trim_white_space(std::string_view text) { return base::trim(text, base::kUnicodeWhiteSpace); }

Error invalid_hex(std::string_view label, std::string_view text) {
    return fail("Invalid " + std::string(label) + " '" + std::string(text) + "'. Expected hex value.");
}

Result<unsigned> parse_hex(std::string_view text, std::string_view label, unsigned max) {
    std::string_view rest = trim_white_space(text);
    // All 0x first, then all 0X: "0x0X4B8" reads, "0X0x4B8" keeps its x and fails.
    while (rest.starts_with("0x")) rest.remove_prefix(2);
    while (rest.starts_with("0X")) rest.remove_prefix(2);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return invalid_hex(label, text);
    unsigned value = 0;
    for (char c : rest) {
        const int digit = base::hex_digit_value(c);
        if (digit < 0) return invalid_hex(label, text);
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > max) return invalid_hex(label, text);
    }
    return value;
}

}  // namespace

Result<std::uint16_t> parse_hex_u16(std::string_view text, std::string_view label) {
    Result<unsigned> value = parse_hex(text, label, 0xFFFF);
    if (!value) return std::move(value).take_error();
    return static_cast<std::uint16_t>(*value);
}

Result<std::uint8_t> parse_hex_u8(std::string_view text, std::string_view label) {
    Result<unsigned> value = parse_hex(text, label, 0xFF);
    if (!value) return std::move(value).take_error();
    return static_cast<std::uint8_t>(*value);
}

Result<UsbPrinterAddress> parse_usb_address(std::string_view address) {
    // Every piece counts, empty ones too, so "VID:PID:" has an empty endpoint.
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t colon = address.find(':', start);
        pieces.push_back(trim_white_space(address.substr(start, colon - start)));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // The form is checked before any piece is read, so "a:b:c:d" fails on its form.
    if (pieces.size() < 2 || pieces.size() > 3) {
        return fail("USB address must be VID:PID or VID:PID:ENDPOINT");
    }

    Result<std::uint16_t> vendor_id = parse_hex_u16(pieces[0], "vendor id");
    if (!vendor_id) return std::move(vendor_id).take_error();
    Result<std::uint16_t> product_id = parse_hex_u16(pieces[1], "product id");
    if (!product_id) return std::move(product_id).take_error();
    Result<std::uint8_t> endpoint = parse_hex_u8(pieces.size() == 3 ? pieces[2] : "01", "endpoint");
    if (!endpoint) return std::move(endpoint).take_error();
    return UsbPrinterAddress{*vendor_id, *product_id, *endpoint};
}

}  // namespace quorvel::printing
