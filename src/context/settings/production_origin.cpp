// Compiled once per program variant, each with its own QUORVEL_PRODUCTION_ORIGIN; with
// development_sources.cpp, the only object a variant does not share with the others.
#include "context/build_settings.h"

#ifndef QUORVEL_PRODUCTION_ORIGIN
#error "QUORVEL_PRODUCTION_ORIGIN must be defined by the build"
#endif

namespace quorvel::context {

std::string_view production_origin() { return QUORVEL_PRODUCTION_ORIGIN; }

}  // namespace quorvel::context
