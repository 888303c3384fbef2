/*
 * Parses the production origin once, on the first call, and keeps its host; an origin that does
 * not parse yields an empty host.
 */
#include "context/build_settings.h"

#include "url/url.h"

namespace quorvel::context {

const std::string& production_host() {
    static const std::string host = [] {
        auto url = url::Url::parse(production_origin());
        return url ? std::string(url->host()) : std::string();
    }();
    return host;
}

}  // namespace quorvel::context
