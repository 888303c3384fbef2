// Compiled once per program variant, each with its own QUORVEL_PRODUCTION_ORIGIN.
#include "context/build_settings.h"

#include "shell/url.h"

#ifndef QUORVEL_PRODUCTION_ORIGIN
#error "QUORVEL_PRODUCTION_ORIGIN must be defined by the build"
#endif

namespace quorvel::context {

std::string_view production_origin() { return QUORVEL_PRODUCTION_ORIGIN; }

const std::string& production_host() {
    static const std::string host = [] {
        auto url = shell::Url::parse(production_origin());
        return url ? std::string(url->host()) : std::string();
    }();
    return host;
}

}  // namespace quorvel::context
