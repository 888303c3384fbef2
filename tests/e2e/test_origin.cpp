// Test builds only, in place of the compiled-in origin of the shipped program: the
// production origin is the one that the test starting the program names in
// QUORVEL_TEST_ORIGIN. So one test program serves every test, each with servers on
// ports the kernel chose for it.
#include <cstdlib>
#include <string>

#include "context/build_settings.h"

namespace quorvel::context {

std::string_view production_origin() {
    // Unset or empty, the origin is no address, and the context build stops the program.
    static const std::string origin = [] {
        const char* named = std::getenv("QUORVEL_TEST_ORIGIN");
        return std::string(named ? named : "");
    }();
    return origin;
}

}  // namespace quorvel::context
