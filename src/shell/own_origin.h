// Where the shell serves its own pages from: the only origin whose documents count as the
// shell's own.
#pragma once

namespace quorvel::shell {

inline constexpr char kOwnScheme[] = "quorvel";
inline constexpr char kOwnHost[] = "localhost";
inline constexpr char kOwnOrigin[] = "quorvel://localhost";

}  // namespace quorvel::shell
