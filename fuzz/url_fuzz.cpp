// The shell's URL parser on any text: what parses serialises to a text that parses to
// the same URL, part by part, and serialises to itself.
#include "fuzz_check.h"
#include "url/url.h"

using quorvel::fuzz::shown;
using quorvel::url::Url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorvel::fuzz::text_of(data, size);
    auto url = Url::parse(text);
    if (!url) return 0;
    auto again = Url::parse(url->str());
    FUZZ_CHECK(again.ok(), shown(text) + " -> " + shown(url->str()) + ": " + (again ? "" : again.error()));
    const Url& a = *url;
    const Url& b = *again;
    const std::string detail = shown(text) + " -> " + shown(a.str()) + " -> " + shown(b.str());
    FUZZ_CHECK(b.str() == a.str(), detail);
    FUZZ_CHECK(b.scheme() == a.scheme() && b.username() == a.username() && b.password() == a.password() &&
                   b.host() == a.host() && b.has_authority() == a.has_authority() && b.port() == a.port() &&
                   b.path() == a.path() && b.query() == a.query() && b.fragment() == a.fragment(),
               detail);
    FUZZ_CHECK(b.origin() == a.origin(), detail);
    return 0;
}
