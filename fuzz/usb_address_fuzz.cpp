// The USB printer address reader: an address that reads, written back in its plain
// "VID:PID:ENDPOINT" form, reads the same; and the form decides before any number.
#include <cstdio>

#include "fuzz_check.h"
#include "printing/usb.h"

using quorvel::fuzz::shown;
using quorvel::printing::parse_usb_address;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorvel::fuzz::text_of(data, size);
    auto read = parse_usb_address(text);
    const std::size_t pieces = quorvel::fuzz::split(text, ':').size();
    if (pieces < 2 || pieces > 3) {
        FUZZ_CHECK(!read.ok() && read.error() == "USB address must be VID:PID or VID:PID:ENDPOINT", shown(text));
        return 0;
    }
    if (!read) {
        FUZZ_CHECK(read.error().starts_with("Invalid ") && read.error().ends_with("'. Expected hex value."),
                   shown(text) + ": " + read.error());
        return 0;
    }
    char plain[32];
    std::snprintf(plain, sizeof plain, "%04x:%04X:%02x", read->vendor_id, read->product_id, read->endpoint);
    auto again = parse_usb_address(plain);
    FUZZ_CHECK(again.ok() && *again == *read, shown(text) + " -> " + plain);
    if (pieces == 2) FUZZ_CHECK(read->endpoint == 0x01, shown(text));
    return 0;
}
