/*
 * Checks how a USB printer address string is read into vendor id, product id and endpoint. The
 * table test passes whole addresses through parse_usb_address and compares a one-line rendering of
 * each result. A second test calls the per-piece hex readers directly. The rendering helper turns
 * success and failure alike into a single string, so each case needs only one expected text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "printing/usb.h"

namespace quorvel::printing {
namespace {

// The error expected whenever the address does not split into two or three colon-separated pieces;
// every case that fails on its form, not on a piece, shares it.
constexpr const char* kForm = "USB address must be VID:PID or VID:PID:ENDPOINT";

// "read VVVV:PPPP:EE" for an address that reads, else the error text.
std::string outcome(const Result<UsbPrinterAddress>& address) {
    // A failed result yields its message unchanged, so readings and errors compare against the
    // same kind of string.
    if (!address) return address.error();
    char text[32];
    // Upper-case hex padded to 4, 4 and 2 digits: vendor 0x4B8, product 0xE15 and endpoint 1
    // render as "read 04B8:0E15:01" whatever case or prefix the input used; the 17 characters fit
    // the 32-byte buffer.
    std::snprintf(text, sizeof text, "read %04X:%04X:%02X", address->vendor_id, address->product_id, address->endpoint);
    return text;
}

// One table row: the raw address text and the exact string outcome() must produce for it.
struct AddressCase {
    const char* address;
    const char* outcome;
};

TEST(UsbAddress, ReadsEveryFormThePageMaySend) {
    const AddressCase cases[] = {
        // Two pieces: the endpoint defaults to 01, however the identifiers are written.
        {"04B8:0E15", "read 04B8:0E15:01"},
        {"0x04b8:0x0e15", "read 04B8:0E15:01"},
        {"0X04B8:0X0E15", "read 04B8:0E15:01"},
        {"  04B8 :\t0E15  ", "read 04B8:0E15:01"},
        {"04b8:0e15", "read 04B8:0E15:01"},
        {"\xC2\xA0"
         "04B8\xE3\x80\x80:0E15",
         "read 04B8:0E15:01"},  // no-break and ideographic spaces
        {"0004B8:0E15", "read 04B8:0E15:01"},
        {"+4B8:0E15", "read 04B8:0E15:01"},
        {"0x0x4B8:0E15", "read 04B8:0E15:01"},
        {"0x0X4B8:0E15", "read 04B8:0E15:01"},
        {"0:FFFF", "read 0000:FFFF:01"},
        // Three pieces: the endpoint is taken as written, IN bit included.
        {"04B8:0E15:02", "read 04B8:0E15:02"},
        {"04B8:0E15: 0x81 ", "read 04B8:0E15:81"},
        {"04B8:0E15:FF", "read 04B8:0E15:FF"},
        // The form is checked before any piece is read.
        {"", kForm},
        {"04B8", kForm},
        {"04B8:0E15:01:00", kForm},
        {"zz:yy:xx:ww", kForm},
        {"::::", kForm},
        // Each piece is quoted as it stood after trimming, prefix included.
        {"04B8:0E15:", "Invalid endpoint ''. Expected hex value."},
        {"04B8:0E15:100", "Invalid endpoint '100'. Expected hex value."},
        {"04B8:0E15:-1", "Invalid endpoint '-1'. Expected hex value."},
        {"10000:0E15", "Invalid vendor id '10000'. Expected hex value."},
        {"-4B8:0E15", "Invalid vendor id '-4B8'. Expected hex value."},
        {"++4B8:0E15", "Invalid vendor id '++4B8'. Expected hex value."},
        {"+:0E15", "Invalid vendor id '+'. Expected hex value."},
        {"-:0E15", "Invalid vendor id '-'. Expected hex value."},
        {" 0x:0E15", "Invalid vendor id '0x'. Expected hex value."},
        {"0X0x4B8:0E15", "Invalid vendor id '0X0x4B8'. Expected hex value."},
        {" 0xZZ :0E15", "Invalid vendor id '0xZZ'. Expected hex value."},
        {"4B 8:0E15", "Invalid vendor id '4B 8'. Expected hex value."},
        {":0E15", "Invalid vendor id ''. Expected hex value."},
        {"04B8:", "Invalid product id ''. Expected hex value."},
        {"04B8::01", "Invalid product id ''. Expected hex value."},
        {"04B8:0x1G", "Invalid product id '0x1G'. Expected hex value."},
        // The first unreadable piece decides.
        {"xx:yy:zz", "Invalid vendor id 'xx'. Expected hex value."},
        {"04B8:yy:zz", "Invalid product id 'yy'. Expected hex value."},
    };
    // The table rows have no names, so the address is streamed into the failure message to show
    // which row broke.
    for (const AddressCase& c : cases) {
        EXPECT_EQ(outcome(parse_usb_address(c.address)), c.outcome) << "address \"" << c.address << "\"";
    }
}

// Surrounding whitespace is accepted when a piece is read, yet these readers quote their argument
// untrimmed, unlike the address-level errors above, which quote each piece after trimming.
TEST(UsbAddress, HexPiecesQuoteTheTextAsTheyReceivedIt) {
    EXPECT_EQ(*parse_hex_u16(" \t0x4b8\n", "vendor id"), 0x04B8);
    EXPECT_EQ(parse_hex_u16(" 4B8 8 ", "vendor id").error(), "Invalid vendor id ' 4B8 8 '. Expected hex value.");
    EXPECT_EQ(parse_hex_u16("", "product id").error(), "Invalid product id ''. Expected hex value.");
    // Leading zeros do not count against the 16-bit range, only the value does, so fourteen digits
    // worth 0xFFFF are accepted.
    EXPECT_EQ(*parse_hex_u16("0000000000FFFF", "product id"), 0xFFFF);
    EXPECT_EQ(*parse_hex_u8("0xff", "endpoint"), 0xFF);
    // 0x100 is valid hex but one past the 8-bit range, so the endpoint reader rejects it.
    EXPECT_EQ(parse_hex_u8("0x100", "endpoint").error(), "Invalid endpoint '0x100'. Expected hex value.");
}

}  // namespace
}  // namespace quorvel::printing
