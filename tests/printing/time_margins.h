// How far a bounded wait may be seen to miss its bound. Generous above: a loaded machine, or
// the sanitizer build, may be slow to wake us; but a wait never ends early.
#pragma once

#include <chrono>

namespace quorvel::printing::testing {

inline constexpr auto kLateMargin = std::chrono::seconds(3);
inline constexpr auto kEarlyMargin = std::chrono::milliseconds(50);

}  // namespace quorvel::printing::testing
