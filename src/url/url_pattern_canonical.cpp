/*
 * Puts the fixed text of each pattern component into the form a parsed address stores it,
 * returning an error for text that the checks here reject. Most components go straight to the
 * percent-encoding helpers with their own encode set. Protocol, host name, IPv6 host and port are
 * also checked character by character, and the path first goes through dot-segment removal.
 */
#include "url/url_pattern_canonical.h"

#include <vector>

#include "url/dot_segments.h"
#include "url/url_text.h"

namespace quorvel::url::pattern {
using namespace text;

// The first character must be a letter, and later ones may also be digits, "+", "-" or "."; all
// are lower-cased, so "Web+X" gives "web+x" and "1a" fails.
Result<std::string> canonical_protocol(std::string_view text) {
    if (text.empty()) return std::string();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool valid = is_alpha(c) || (i > 0 && (is_digit(c) || c == '+' || c == '-' || c == '.'));
        if (!valid) return fail("invalid scheme \"" + std::string(text) + "\"");
        out += lower(c);
    }
    return out;
}

Result<std::string> canonical_username(std::string_view text) { return encoded(text, EncodeSet::Userinfo); }
Result<std::string> canonical_password(std::string_view text) { return encoded(text, EncodeSet::Userinfo); }

// Forbidden characters are refused before anything is encoded, and lower-casing applies only when
// the protocol admits a special scheme.
Result<std::string> canonical_hostname(std::string_view text, bool special) {
    std::string out;
    for (char c : text) {
        if (forbidden_host_char(static_cast<unsigned char>(c)))
            return fail("invalid host name \"" + std::string(text) + "\"");
        out += special ? lower(c) : c;
    }
    return encoded(out, EncodeSet::C0);
}

Result<std::string> canonical_ipv6_hostname(std::string_view text) {
    std::string out;
    for (char c : text) {
        const char l = lower(c);
        if (!is_digit(l) && !(l >= 'a' && l <= 'f') && l != '[' && l != ']' && l != ':')
            return fail("invalid IPv6 address \"" + std::string(text) + "\"");
        out += l;
    }
    return out;
}

// The value is checked after every digit, so it cannot grow past the limit, and printing it again
// drops leading zeros: "0080" gives "80", and "65536" fails.
Result<std::string> canonical_port(std::string_view text) {
    if (text.empty()) return std::string();
    unsigned long value = 0;
    for (char c : text) {
        if (!is_digit(c)) return fail("invalid port \"" + std::string(text) + "\"");
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return fail("invalid port \"" + std::string(text) + "\"");
    }
    return std::to_string(value);
}

Result<std::string> canonical_pathname(std::string_view text) {
    if (text.empty()) return std::string();
    // A piece that does not start with "/" ("x" of "/:a-x") is canonicalised behind a
    // placeholder segment, so that it cannot be taken for a dot segment of its own.
    const bool leading_slash = text.front() == '/';
    std::string input = leading_slash ? std::string(text) : "/-" + std::string(text);
    std::string out;
    for (std::string_view segment : remove_dot_segments(std::string_view(input).substr(1), "/")) {
        out += '/';
        append_encoded(out, segment, EncodeSet::Path);
    }
    // Without a leading slash, the "/-" placeholder is stripped again, so "x" becomes "/-x" and
    // comes back as "x"; when nothing is left after the placeholder, the result is empty.
    if (leading_slash) return out;
    return out.size() > 2 ? out.substr(2) : std::string();
}

Result<std::string> canonical_opaque_pathname(std::string_view text) { return encoded(text, EncodeSet::C0); }

Result<std::string> canonical_search(std::string_view text, bool special) {
    return encoded(text, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
}

Result<std::string> canonical_hash(std::string_view text) { return encoded(text, EncodeSet::Fragment); }

}  // namespace quorvel::url::pattern
