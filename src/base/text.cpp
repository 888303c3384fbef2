/*
 * Shared text helpers: trimming a set of possibly multi-byte blanks from both ends of a view
 * without copying, and encoding bytes as padded base64.
 */
#include "base/text.h"

namespace quorvel::base {

std::string_view trim(std::string_view text, std::span<const std::string_view> blanks) {
    // Passes repeat until one removes nothing, since removing one blank can expose a blank listed
    // earlier; e.g. " \t x" with kSpaceAndTab loses " " then "\t" in the first pass, and the
    // second space only in the next.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view blank : blanks) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                trimmed = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                trimmed = true;
            }
        }
    }
    return text;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
    }
    // rest is 0, 1 or 2 leftover bytes: two give three symbols and one "=", one gives two symbols
    // and "=="; e.g. the single byte 0x4D gives group 0x4D0000, symbols 19 and 16, so "TQ==".
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (rest == 2) group |= std::uint32_t{bytes[at + 1]} << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace quorvel::base
