// The one way the program stops before its event loop has taken over.
#pragma once

#include <string_view>

namespace quorvel::base {

// The exit code of a program that could not start (or could not go on setting up).
inline constexpr int kStartUpFailureCode = 101;

// Writes "<what>: <error>" and a newline to the standard error and ends the process with
// kStartUpFailureCode.
[[noreturn]] void stop_start_up(std::string_view what, std::string_view error);

}  // namespace quorvel::base
