/*
 * Parses absolute URL text into a Url's fields and builds its serialisation. parse trims the text
 * and strips tabs and newlines, reads the scheme, cuts off the fragment and then the query, and
 * decides whether an authority follows. It then splits credentials, host and port, canonicalises
 * the host through parse_host (IPv6, IPv4 numbers, lower-cased domains or encoded opaque hosts)
 * and the path through normalise_path. serialise runs last, because str() and operator== read only
 * href_. The helpers in the anonymous namespace keep no state.
 */
#include "url/url.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "base/text.h"
#include "url/dot_segments.h"
#include "url/url_text.h"

namespace quorvel::url {
namespace {

using namespace text;
using base::hex_digit_value;
using base::is_hex_digit;

// Error texts shared by the parser; kRelative is also returned for a malformed scheme, since text
// without a valid scheme can only be relative and no base exists.
constexpr std::string_view kRelative = "relative URL without a base";
constexpr std::string_view kBadPort = "invalid port number";
constexpr std::string_view kBadDomainChar = "invalid domain character";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kIdna = "invalid international domain name";

// Specialness decides whether '\' counts as '/', how hosts are parsed and whether paths are split
// into segments.
bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// "%41" becomes 'A'; a '%' not followed by two hex digits is copied as it is, so "%4g" and a
// trailing "%4" stay unchanged.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_hex_digit(in[i + 1]) && is_hex_digit(in[i + 2])) {
            out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Applied after percent-decoding, so "a%25b" decodes to "a%b" and is rejected here for its '%'.
bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F; }

// One IPv4 part: decimal, 0x hexadecimal or 0-prefixed octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (base == 16 && is_hex_digit(c))
            digit = hex_digit_value(c);
        else if (is_digit(c) && c - '0' < base)
            digit = c - '0';
        else
            return std::nullopt;
        value = value * base + digit;
        // Stopping at the first value above 32 bits keeps long digit strings from overflowing. The
        // marker 2^33 still counts as a number for ends_in_number, and parse_ipv4 rejects it
        // because it is at least 2^32 whatever its position.
        if (value > 0xFFFFFFFFull) return std::uint64_t{1} << 33;  // overflow marker
    }
    return value;
}

// Keeps empty parts: "a..b." gives "a", "", "b", "". The result always has at least one part, and
// callers rely on that when they read back().
std::vector<std::string_view> dot_parts(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            parts.push_back(host.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// One trailing dot is ignored, so "x.1." looks at "1". A last part made only of decimal digits
// makes the host numeric, and so does one that parses as hex or octal ("x.0x1f"); "foo" and "." do
// not.
bool ends_in_number(std::string_view host) {
    std::vector<std::string_view> parts = dot_parts(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return ipv4_number(last).has_value();
}

// Turns one to four numbers into dotted decimal: every part but the last must be at most 255, and
// the last fills the remaining bytes.
Result<std::string> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts = dot_parts(host);
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return fail(std::string(kBadIpv4));
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return fail(std::string(kBadIpv4));
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail(std::string(kBadIpv4));
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return fail(std::string(kBadIpv4));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 255),
                  unsigned((address >> 8) & 255), unsigned(address & 255));
    return std::string(buffer);
}

// Pieces of "1:2::3" style text (no "::" inside), the last one possibly dotted IPv4.
bool ipv6_pieces(std::string_view text, bool allow_ipv4, std::vector<std::uint16_t>& out) {
    if (text.empty()) return true;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = text.find(':', start);
        std::string_view piece =
            text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        bool last = colon == std::string_view::npos;
        if (last && allow_ipv4 && piece.find('.') != std::string_view::npos) {
            int parts = 0;
            std::uint32_t address = 0;
            std::size_t p = 0;
            while (p <= piece.size()) {
                std::size_t dot = piece.find('.', p);
                std::string_view number =
                    piece.substr(p, dot == std::string_view::npos ? std::string_view::npos : dot - p);
                if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0')) return false;
                unsigned value = 0;
                for (char c : number) {
                    if (!is_digit(c)) return false;
                    value = value * 10 + static_cast<unsigned>(c - '0');
                }
                if (value > 255 || ++parts > 4) return false;
                address = (address << 8) | value;
                if (dot == std::string_view::npos) break;
                p = dot + 1;
            }
            if (parts != 4) return false;
            out.push_back(static_cast<std::uint16_t>(address >> 16));
            out.push_back(static_cast<std::uint16_t>(address & 0xFFFF));
            return true;
        }
        if (piece.empty() || piece.size() > 4) return false;
        unsigned value = 0;
        for (char c : piece) {
            if (!is_hex_digit(c)) return false;
            value = value * 16 + static_cast<unsigned>(hex_digit_value(c));
        }
        out.push_back(static_cast<std::uint16_t>(value));
        if (last) return true;
        start = colon + 1;
    }
}

// The content of "[…]" in its canonical form: lower case, the first longest run of
// two or more zero pieces written as "::".
Result<std::string> parse_ipv6(std::string_view in) {
    auto bad = [] { return fail(std::string(kBadIpv6)); };
    std::vector<std::uint16_t> head, tail;
    std::size_t gap = in.find("::");
    if (gap != std::string_view::npos) {
        if (in.find("::", gap + 1) != std::string_view::npos) return bad();
        if (!ipv6_pieces(in.substr(0, gap), false, head) || !ipv6_pieces(in.substr(gap + 2), true, tail)) return bad();
        // "::" stands for at least one zero piece, so at most seven pieces may be written around
        // it; without "::" exactly eight are needed.
        if (head.size() + tail.size() > 7) return bad();
    } else if (!ipv6_pieces(in, true, head) || head.size() != 8) {
        return bad();
    }
    std::array<std::uint16_t, 8> pieces{};
    std::copy(head.begin(), head.end(), pieces.begin());
    // The tail is right-aligned in the eight pieces, and the pieces between head and tail stay
    // zero.
    std::copy(tail.begin(), tail.end(), pieces.end() - static_cast<std::ptrdiff_t>(tail.size()));

    // Starting best_length at 1 means only runs of two or more zeros are compressed, and the
    // strict > keeps the first of equal runs: pieces 1,0,0,2,0,0,3,4 give "[1::2:0:0:3:4]".
    int best = -1, best_length = 1;
    for (int start = 0; start < 8;) {
        if (pieces[start] != 0) {
            ++start;
            continue;
        }
        int end = start;
        while (end < 8 && pieces[end] == 0) ++end;
        if (end - start > best_length) {
            best = start;
            best_length = end - start;
        }
        start = end;
    }
    std::string out = "[";
    for (int p = 0; p < 8; ++p) {
        if (p == best) {
            out += "::";
            p += best_length - 1;
            continue;
        }
        char buffer[8];
        // %x writes lower case without leading zeros, at most four digits, which fits the
        // eight-byte buffer.
        std::snprintf(buffer, sizeof buffer, "%x", pieces[p]);
        out += buffer;
        // No ':' is written before the position that "::" replaces, because "::" brings its own
        // colons.
        if (p != 7 && p + 1 != best) out += ':';
    }
    out += ']';
    return out;
}

Result<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here, because its last character is not ']'.
        if (input.back() != ']') return fail(std::string(kBadIpv6));
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (char c : input)
            if (forbidden_host_char(static_cast<unsigned char>(c))) return fail(std::string(kBadDomainChar));
        std::string out;
        append_encoded(out, input, EncodeSet::C0);
        return out;
    }
    std::string domain = percent_decode(input);
    for (char& c : domain) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return fail(std::string(kIdna));
        if (forbidden_domain_char(u)) return fail(std::string(kBadDomainChar));
        c = lower(c);
    }
    if (domain.empty()) return fail(std::string(kEmptyHost));
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// "/a/./b/../c" -> "/a/c", each segment percent-encoded; input begins with '/'.
std::string normalise_path(std::string_view input, bool special) {
    std::string out;
    for (std::string_view segment : remove_dot_segments(input.substr(1), special ? "/\\" : "/")) {
        out += '/';
        append_encoded(out, segment, EncodeSet::Path);
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::string Url::origin() const {
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
        std::string out = scheme_ + "://" + host_;
        if (port_) out += ":" + std::to_string(*port_);
        return out;
    }
    return "null";
}

Result<Url> Url::parse(std::string_view text) {
    // Leading and trailing controls and spaces go, and so do tabs and newlines inside.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    input.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    Url url;
    std::size_t colon = input.find(':');
    // The scheme must start with a letter and end at the first ':'; any failure here is reported
    // as a relative URL.
    if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return fail(std::string(kRelative));
    for (std::size_t i = 0; i < colon; ++i) {
        char c = input[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail(std::string(kRelative));
        url.scheme_ += lower(c);
    }
    const bool special = special_scheme(url.scheme_);
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // Query and fragment end everything before them, whatever the scheme.
    std::string_view fragment, query, body = rest;
    bool has_fragment = false, has_query = false;
    // '#' is cut off before '?', so "x:a#b?c" has the fragment "b?c" and no query.
    if (auto hash = body.find('#'); hash != std::string_view::npos) {
        fragment = body.substr(hash + 1);
        body = body.substr(0, hash);
        has_fragment = true;
    }
    if (auto question = body.find('?'); question != std::string_view::npos) {
        query = body.substr(question + 1);
        body = body.substr(0, question);
        has_query = true;
    }

    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    bool authority = false;
    std::string_view path = body;
    if (special && url.scheme_ != "file") {
        while (!path.empty() && is_slash(path.front())) path.remove_prefix(1);
        authority = true;
    } else if (path.size() >= 2 && is_slash(path[0]) && is_slash(path[1])) {
        path.remove_prefix(2);
        authority = true;
    }

    if (authority) {
        url.has_authority_ = true;
        std::size_t end = 0;
        while (end < path.size() && !is_slash(path[end])) ++end;
        std::string_view auth = path.substr(0, end);
        path = path.substr(end);
        // A file URL has neither credentials nor a port: its whole authority is the host.
        const bool file = url.scheme_ == "file";
        // Splitting at the last '@' puts any earlier '@' into the username: "a@b@h" has the user
        // "a@b" (encoded) and the host "h".
        if (auto at = auth.rfind('@'); !file && at != std::string_view::npos) {
            std::string_view userinfo = auth.substr(0, at);
            auth = auth.substr(at + 1);
            auto split = userinfo.find(':');
            append_encoded(url.username_, userinfo.substr(0, split), EncodeSet::Userinfo);
            if (split != std::string_view::npos)
                append_encoded(url.password_, userinfo.substr(split + 1), EncodeSet::Userinfo);
        }
        std::string_view host = auth, port;
        bool has_port = false;
        std::size_t search_from = 0;
        // For a bracketed host the port colon is searched only from ']', so the colons inside an
        // IPv6 address are not taken for it.
        if (!host.empty() && host.front() == '[') {
            auto close = host.find(']');
            if (close == std::string_view::npos) return fail(std::string(kBadIpv6));
            search_from = close;
        }
        // A file URL keeps any ':' in its host text instead of reading a port.
        if (auto c = host.find(':', search_from); !file && c != std::string_view::npos) {
            port = host.substr(c + 1);
            host = host.substr(0, c);
            has_port = true;
        }
        if (host.empty()) {
            if (special && url.scheme_ != "file") return fail(std::string(kEmptyHost));
            if (has_port || !url.username_.empty() || !url.password_.empty()) return fail(std::string(kEmptyHost));
        } else {
            auto parsed = parse_host(host, special);
            if (!parsed) return std::move(parsed).take_error();
            url.host_ = std::move(parsed).value();
            if (url.scheme_ == "file" && url.host_ == "localhost") url.host_.clear();
        }
        if (has_port && !port.empty()) {
            std::uint32_t value = 0;
            for (char c : port) {
                if (!is_digit(c)) return fail(std::string(kBadPort));
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
                if (value > 65535) return fail(std::string(kBadPort));
            }
            if (default_port(url.scheme_) != static_cast<std::uint16_t>(value))
                url.port_ = static_cast<std::uint16_t>(value);
        }
    }

    // A hierarchical path is built for special schemes, for paths starting with '/', and after an
    // authority; a special URL without a path gets "/" from the leading slash added below.
    if (special || (!path.empty() && path.front() == '/') || (authority && !path.empty())) {
        std::string full = (path.empty() || !is_slash(path.front())) ? "/" + std::string(path) : std::string(path);
        if (!special && authority && path.empty()) full.clear();
        url.path_ = full.empty() ? std::string() : normalise_path(full, special);
    } else {
        // Anything else is an opaque path, for example "blank" in "about:blank", or "a/b" in
        // "x:a/b".
        append_encoded(url.path_, path, EncodeSet::C0);  // opaque path: "blank" of about:blank
    }
    if (has_query) {
        url.query_.emplace();
        append_encoded(*url.query_, query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    if (has_fragment) {
        url.fragment_.emplace();
        append_encoded(*url.fragment_, fragment, EncodeSet::Fragment);
    }
    // Runs after every field is set, since href_ is derived from all of them.
    url.serialise();
    return url;
}

void Url::serialise() {
    href_ = scheme_ + ":";
    if (has_authority_) {
        href_ += "//";
        // The credentials and '@' are written only when the username or password is non-empty.
        if (!username_.empty() || !password_.empty()) {
            href_ += username_;
            if (!password_.empty()) href_ += ":" + password_;
            href_ += "@";
        }
        href_ += host_;
        if (port_) href_ += ":" + std::to_string(*port_);
    } else if (path_.size() >= 2 && path_[0] == '/' && path_[1] == '/') {
        href_ += "/.";  // keeps "//x" a path rather than an authority when parsed again
    }
    href_ += path_;
    if (query_) href_ += "?" + *query_;
    if (fragment_) href_ += "#" + *fragment_;
}

}  // namespace quorvel::url
