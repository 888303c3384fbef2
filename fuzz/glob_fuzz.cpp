// The label matcher against a plain table of which pattern prefix matches which label
// prefix. Input: the pattern, then labels, each after a NUL byte.
#include <vector>

#include "fuzz_check.h"
#include "url/glob.h"

using quorvel::fuzz::shown;
using quorvel::url::Glob;

namespace {

// Characters as the matcher counts them: a well-formed UTF-8 sequence is one, any other
// byte is one on its own. Checked with the decoder's rules written out anew.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char c = at(i);
        std::size_t length = 1;
        std::uint32_t code = 0;
        if (c >= 0xC0 && c < 0xE0)
            length = 2, code = c & 0x1F;
        else if (c >= 0xE0 && c < 0xF0)
            length = 3, code = c & 0x0F;
        else if (c >= 0xF0 && c < 0xF8)
            length = 4, code = c & 0x07;
        bool well_formed = c < 0x80 || (length > 1 && i + length <= text.size());
        for (std::size_t k = 1; well_formed && k < length; ++k) {
            if ((at(i + k) & 0xC0) != 0x80)
                well_formed = false;
            else
                code = (code << 6) | (at(i + k) & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (well_formed && length > 1 &&
            (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            well_formed = false;
        if (!well_formed) length = 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

bool is_utf8(std::string_view text) {
    for (std::string_view c : characters(text))
        if (c.size() == 1 && static_cast<unsigned char>(c[0]) >= 0x80) return false;
    return true;
}

// matches[p][i]: the first p pattern characters match the first i label characters.
bool reference_match(std::string_view pattern, std::string_view label) {
    const auto p = characters(pattern), l = characters(label);
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(l.size() + 1, 0));
    m[0][0] = 1;
    for (std::size_t a = 1; a <= p.size(); ++a) {
        for (std::size_t b = 0; b <= l.size(); ++b) {
            if (p[a - 1] == "*")
                m[a][b] = m[a - 1][b] || (b > 0 && m[a][b - 1]);
            else
                m[a][b] = b > 0 && m[a - 1][b - 1] && (p[a - 1] == "?" || p[a - 1] == l[b - 1]);
        }
    }
    return m[p.size()][l.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The table grows with both lengths; labels are short.
    if (size > 512) return 0;
    const auto pieces = quorvel::fuzz::split(quorvel::fuzz::text_of(data, size), '\0');
    auto glob = Glob::compile(pieces[0]);
    FUZZ_CHECK(glob.ok() == is_utf8(pieces[0]), shown(pieces[0]));
    if (!glob) return 0;
    FUZZ_CHECK(glob->text() == pieces[0], shown(pieces[0]));
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        FUZZ_CHECK(glob->matches(pieces[k]) == reference_match(pieces[0], pieces[k]),
                   shown(pieces[0]) + " against " + shown(pieces[k]));
    }
    FUZZ_CHECK(glob->matches(pieces[0]) == reference_match(pieces[0], pieces[0]), shown(pieces[0]));
    return 0;
}
