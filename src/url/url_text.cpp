/*
 * Percent-encodes text according to the set used by each part of an address. `needs_encoding`
 * decides byte by byte. Every set encodes control bytes below 0x20 and bytes 0x7F and above, and
 * every set except C0 also encodes space, '"', '<' and '>', plus its own extra characters;
 * `append_encoded` writes each such byte as '%' and two uppercase hex digits, and `encoded` does
 * the same into a fresh string.
 */
#include "url/url_text.h"

namespace quorvel::url::text {
namespace {

bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c >= 0x7F) return true;
    if (set == EncodeSet::C0) return false;
    if (c == ' ' || c == '"' || c == '<' || c == '>') return true;
    const auto in = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
        case EncodeSet::Fragment: return c == '`';
        case EncodeSet::Query: return c == '#';
        case EncodeSet::SpecialQuery: return in("#'");
        case EncodeSet::Path: return in("#?`{}");
        case EncodeSet::Userinfo: return in("#?`{}/:;=@[\\]^|");
        case EncodeSet::C0: break;
    }
    return false;
}

}  // namespace

bool forbidden_host_char(unsigned char c) {
    // The NUL test is separate because a string_view built from a C string literal stops at the
    // first NUL, so '\0' could never be found in it.
    return c == '\0' || std::string_view("\t\n\r #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            // The high nibble comes first: a space (0x20) becomes "%20", and byte 0xE9 becomes
            // "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
}

std::string encoded(std::string_view in, EncodeSet set) {
    std::string out;
    append_encoded(out, in, set);
    return out;
}

}  // namespace quorvel::url::text
