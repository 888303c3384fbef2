/*
 * Tests the text helpers: trimming a chosen set of blank encodings from both ends, reading one
 * hexadecimal digit, and base64 encoding.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::base {
namespace {

TEST(Trim, StripsWholeBlanksOfTheGivenSetAtBothEnds) {
    struct Case {
        const char* what;
        std::string_view text;
        std::span<const std::string_view> blanks;
        std::string_view trimmed;
    };
    // Each case names its blank set; only complete encodings from that set are removed, so a byte
    // outside it, or a partial multi-byte sequence, stops the trim.
    const Case cases[] = {
        {"spaces and tabs", " \t a b \t", kSpaceAndTab, "a b"},
        {"a newline is no space or tab", "\na\n", kSpaceAndTab, "\na\n"},
        {"ASCII white space", "\r\n\v\f a\t\r\n", kAsciiWhiteSpace, "a"},
        {"no-break space is not ASCII",
         "\xC2\xA0"
         "a",
         kAsciiWhiteSpace,
         "\xC2\xA0"
         "a"},
        {"Unicode white space", "\xE3\x80\x80\xC2\xA0 a\xE2\x80\xAF\t", kUnicodeWhiteSpace, "a"},
        // A lone continuation byte of a space's encoding is no space.
        {"half an encoding stays",
         "\xA0"
         "a\xC2",
         kUnicodeWhiteSpace,
         "\xA0"
         "a\xC2"},
        {"all blank", " \t ", kSpaceAndTab, ""},
        {"empty", "", kUnicodeWhiteSpace, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.what;
}

TEST(HexDigit, ValuesOfBothCasesAndNothingElse) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    // The length 9 keeps the trailing NUL as a case; '/' and ':', '@' and 'G', '`' and 'g' sit
    // just outside the ranges '0'-'9', 'A'-'F' and 'a'-'f'.
    for (char c : std::string_view("gG/:@`x \0", 9)) {
        EXPECT_EQ(hex_digit_value(c), -1) << int(c);
        EXPECT_FALSE(is_hex_digit(c)) << int(c);
    }
}

TEST(Base64, FollowsRfc4648) {
    auto encode = [](std::string_view text) {
        return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // The RFC 4648 test vectors, with '=' padding for one or two leftover bytes.
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
    // Bytes 0xFB 0xFF reach the last two letters of the alphabet, '+' and '/'.
    EXPECT_EQ(encode("\xfb\xff"), "+/8=");
}

}  // namespace
}  // namespace quorvel::base
