// The two windows of the program, in the order the shell creates them.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/config.h"

namespace quorvel::context {

inline constexpr std::string_view kSplashLabel = "splashscreen";
inline constexpr std::string_view kMainLabel = "main";

// "splashscreen" (the own page splash.html), then "main" (production origin + "/app",
// created hidden). Fails when the origin does not parse.
Result<std::vector<shell::WindowSettings>> window_definitions(std::string_view production_origin);

}  // namespace quorvel::context
