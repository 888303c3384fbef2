/*
 * Prints the failure as "<what>: <error>", passing lengths to %.*s because the views need not end
 * in a null character.
 */
#include "base/start_up.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel::base {

void stop_start_up(std::string_view what, std::string_view error) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(error.size()),
                 error.data());
    std::fflush(stderr);
    std::exit(kStartUpFailureCode);
}

}  // namespace quorvel::base
