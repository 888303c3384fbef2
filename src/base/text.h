// Small text helpers that several layers share: trimming, hexadecimal digits, base64.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::base {

// Blank sets for trim(): each entry is one whole encoding, stripped from either end.
inline constexpr std::string_view kSpaceAndTab[] = {" ", "\t"};
inline constexpr std::string_view kAsciiWhiteSpace[] = {"\t", "\n", "\v", "\f", "\r", " "};
// Every Unicode White_Space code point, UTF-8 encoded. Matching whole encodings at either
// end is enough: in UTF-8 a lead byte never occurs inside another character.
inline constexpr std::string_view kUnicodeWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// text without any of the blanks at its start and at its end.
std::string_view trim(std::string_view text, std::span<const std::string_view> blanks);

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// Standard alphabet with "=" padding (RFC 4648, section 4).
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::base
