#include "url/glob.h"

#include <cstdint>
#include <vector>

namespace quorvel::url {
namespace {

// The byte length of the well-formed UTF-8 character at the start of `text`, 0 if there is none.
std::size_t char_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (lead == 0xE0)
        low = 0xA0;  // overlong
    else if (lead == 0xED)
        high = 0x9F;  // surrogates
    else if (lead == 0xF0)
        low = 0x90;  // overlong
    else if (lead == 0xF4)
        high = 0x8F;  // beyond U+10FFFF
    if (length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

// '?' counts characters, not bytes; a stray byte of a label that is not UTF-8 counts as one.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t length = char_length(text);
        if (length == 0) length = 1;
        out.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view text) {
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t length = char_length(rest);
        if (length == 0) return fail("invalid glob pattern \"" + std::string(text) + "\": not UTF-8 text");
        rest.remove_prefix(length);
    }
    return Glob(std::string(text));
}

bool Glob::matches(std::string_view label) const {
    const auto pattern = characters(text_);
    const auto input = characters(label);
    // Only the last '*' seen needs a resume point: on a mismatch it takes one character
    // more. No recursion, at worst pattern length times label length steps.
    std::size_t p = 0, i = 0;
    std::size_t star = SIZE_MAX, resume = 0;
    while (i < input.size()) {
        if (p < pattern.size() && pattern[p] == "*") {
            star = p++;
            resume = i;
        } else if (p < pattern.size() && (pattern[p] == "?" || pattern[p] == input[i])) {
            ++p;
            ++i;
        } else if (star != SIZE_MAX) {
            p = star + 1;
            i = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == "*") ++p;
    return p == pattern.size();
}

}  // namespace quorvel::url
