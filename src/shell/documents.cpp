#include "shell/documents.h"

namespace quorvel::shell {
namespace {

constexpr char kNoLongerShown[] = "the calling document is no longer shown";

bool same_origin(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

}  // namespace

void ShownDocuments::announce(std::uint64_t frame, Announced document) { frames_[frame] = std::move(document); }

void ShownDocuments::forget(std::uint64_t frame) { frames_.erase(frame); }

Result<PageOrigin> ShownDocuments::caller(std::uint64_t frame, std::uint64_t document) const {
    auto found = frames_.find(frame);
    if (found == frames_.end() || found->second.document != document) return fail(kNoLongerShown);
    const Announced& shown = found->second;
    if (shown.opaque) return PageOrigin{OpaquePage{}};
    auto url = Url::parse(shown.address);
    if (!url) return PageOrigin{OpaquePage{}};
    // The web process names the main frame's document; this process saw it commit.
    if (shown.main_frame) {
        // Before any commit a view shows its first, empty document.
        auto committed = Url::parse(committed_.empty() ? std::string("about:blank") : committed_);
        if (!committed || !same_origin(*committed, *url)) return fail(kNoLongerShown);
    }
    return page_origin_at(std::move(url).value());
}

}  // namespace quorvel::shell
