#include "shell/documents.h"

#include "shell/call_limits.h"

namespace quorvel::shell {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The scheme of an address, lowercased, and where the ':' after it lies, within the bytes
// that are announced; nothing without a ':'.
struct Scheme {
    std::string name;
    std::size_t colon;
};

std::optional<Scheme> scheme_of(std::string_view address) {
    const std::string_view head = address.substr(0, kAnnouncedAddressBytes);
    const auto colon = head.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    Scheme scheme{{}, colon};
    for (char c : head.substr(0, colon)) scheme.name += lower(c);
    return scheme;
}

// What two documents' origins are compared by: the text of the address's origin URL (as
// origin_url gives it), or for an address without an authority its scheme alone
// ("about:"); "" when the address shows neither.
std::string origin_key(std::string_view address, const std::optional<url::Url>& origin) {
    if (origin) return origin->str();
    const auto scheme = scheme_of(address);
    if (!scheme || scheme->colon == 0) return {};
    return scheme->name + ":";
}

}  // namespace

std::optional<url::Url> origin_url(std::string_view address) {
    const std::string_view head = address.substr(0, kAnnouncedAddressBytes);
    const auto scheme = scheme_of(head);
    if (!scheme || head.compare(scheme->colon + 1, 2, "//") != 0) return std::nullopt;
    const bool special = url::default_port(scheme->name) || scheme->name == "file";
    auto end = head.find_first_of(special ? "/\\?#" : "/?#", scheme->colon + 3);
    if (end == std::string_view::npos) {
        if (address.size() > head.size()) return std::nullopt;  // the authority goes on beyond
        end = head.size();
    }
    auto url = url::Url::parse(head.substr(0, end));
    if (!url) return std::nullopt;
    std::string origin = std::string(url->scheme()) + "://" + std::string(url->host());
    if (url->port()) origin += ":" + std::to_string(*url->port());
    auto parsed = url::Url::parse(origin + "/");
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

void ShownDocuments::announce(std::uint64_t frame, const Announced& document) {
    Shown shown{document.document, document.main_frame, {}, OpaquePage{}};
    if (!document.opaque) {
        auto origin = origin_url(document.address);
        shown.origin = origin_key(document.address, origin);
        if (origin) shown.page = page_origin_at(std::move(*origin));
    }
    frames_[frame] = std::move(shown);
}

void ShownDocuments::forget(std::uint64_t frame) { frames_.erase(frame); }

void ShownDocuments::committed(std::string_view address) {
    if (address.empty()) address = "about:blank";
    committed_ = origin_key(address, origin_url(address));
}

Result<PageOrigin> ShownDocuments::caller(std::uint64_t frame, std::uint64_t document) const {
    auto found = frames_.find(frame);
    if (found == frames_.end() || found->second.document != document) return fail(kNoLongerShown);
    const Shown& shown = found->second;
    // Opaque, or an address that names no origin: it speaks for no one, in any frame.
    if (shown.origin.empty()) return shown.page;
    // The web process names the main frame's document; this process saw it commit.
    if (shown.main_frame && shown.origin != committed_) return fail(kNoLongerShown);
    return shown.page;
}

}  // namespace quorvel::shell
