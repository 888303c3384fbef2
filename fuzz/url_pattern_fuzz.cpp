// The URL-pattern compiler and matcher. Input: a pattern's constructor string on the
// first line, addresses on the following ones. A pattern compiled from the string and one
// compiled from its split components judge every address alike, and the same pattern as a
// grant (free search, hash and root path) admits at least what it matches; and each
// address is matched by the pattern written from its own components, escaped.
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "shell/acl.h"
#include "url/url.h"
#include "url/url_pattern.h"

using quorvel::fuzz::shown;
using quorvel::url::Url;
using quorvel::url::UrlPattern;
using quorvel::url::UrlPatternInit;

namespace {

// A component's text as fixed pattern text: every character the syntax gives a meaning
// to gets a backslash.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\*:(){}?+").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

UrlPatternInit written_from(const Url& url) {
    UrlPatternInit init;
    init.protocol = escaped(url.scheme());
    init.username = escaped(url.username());
    init.password = escaped(url.password());
    init.hostname = escaped(url.host());
    init.port = url.port() ? std::to_string(*url.port()) : "";
    init.pathname = escaped(url.path());
    init.search = escaped(url.query().value_or(""));
    // A hash given on its own loses one leading '#', as a search loses its '?'.
    init.hash = escaped(url.fragment().value_or(""));
    if (init.hash->starts_with('#')) init.hash->insert(0, "\\");
    return init;
}

void matches_itself(const Url& url) {
    auto own = UrlPattern::compile(written_from(url));
    FUZZ_CHECK(own.ok(), shown(url.str()) + ": " + (own ? "" : own.error()));
    FUZZ_CHECK(own->test(url), shown(url.str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // the matchers are regular expressions: keep each run short
    const auto lines = quorvel::fuzz::split(quorvel::fuzz::text_of(data, size), '\n');
    const std::string_view source = lines[0];
    // A pattern with a "(...)" group of its own runs on std::regex, which backtracks: some
    // wildcards beside a repeated group take exponential time on a few characters. Such
    // patterns are the program's own grants, never a page's text, so here they are kept
    // small, and so are the addresses they are tried on.
    std::size_t address_limit = SIZE_MAX;
    if (source.find('(') != std::string_view::npos) {
        std::size_t quantifiers = 0;
        for (char c : source) quantifiers += std::string_view("*+?:(").find(c) != std::string_view::npos;
        if (quantifiers > 4) return 0;
        address_limit = 24;
    }

    std::optional<UrlPattern> whole;
    std::optional<UrlPattern> by_parts;
    if (auto compiled = UrlPattern::compile(source)) whole.emplace(std::move(compiled).value());
    if (auto init = UrlPattern::parse(source)) {
        if (auto compiled = UrlPattern::compile(*init)) by_parts.emplace(std::move(compiled).value());
    }
    FUZZ_CHECK(whole.has_value() == by_parts.has_value(), shown(source));
    auto grant = quorvel::shell::compile_remote_pattern(source);
    if (whole) FUZZ_CHECK(grant.ok(), shown(source) + ": " + (grant ? "" : grant.error()));

    if (auto url = Url::parse(source)) matches_itself(*url);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() > address_limit) continue;
        auto url = Url::parse(lines[i]);
        if (!url) continue;
        matches_itself(*url);
        if (!whole) continue;
        const bool matched = whole->test(*url);
        FUZZ_CHECK(matched == by_parts->test(*url), shown(source) + " on " + shown(url->str()));
        if (matched) FUZZ_CHECK(grant->matcher->test(*url), shown(source) + " as a grant on " + shown(url->str()));
    }
    return 0;
}
