// Compiled once per program variant, with QUORVEL_DEVELOPMENT 1 in a build made for
// development and 0 in the shipped one: the shipped program holds none of these sources.
#include "context/build_settings.h"

#ifndef QUORVEL_DEVELOPMENT
#error "QUORVEL_DEVELOPMENT must be defined by the build"
#endif

namespace quorvel::context {

#if QUORVEL_DEVELOPMENT

namespace {

constexpr std::string_view kGrantPatterns[] = {"http://localhost:3000/*", "http://127.0.0.1:3000/*"};
constexpr std::string_view kPageSources[] = {"http://localhost:3000", "http://127.0.0.1:3000"};
constexpr std::string_view kConnectSources[] = {
    "http://localhost:3000", "http://127.0.0.1:3000", "ws://localhost:3000",
    "wss://localhost:3000",  "http://localhost:8000", "http://127.0.0.1:8000",
};
constexpr std::string_view kStyleSources[] = {"http://localhost:3000"};

}  // namespace

const DevelopmentSources& development_sources() {
    static const DevelopmentSources sources{kGrantPatterns, kPageSources, kConnectSources, kStyleSources};
    return sources;
}

#else

const DevelopmentSources& development_sources() {
    static const DevelopmentSources none{};
    return none;
}

#endif

}  // namespace quorvel::context
