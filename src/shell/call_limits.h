// What a page call's arguments may weigh, shared by the web process (which refuses early)
// and the shell (which decides). Byte arrays may travel beside the JSON text as bytes; they
// are weighed as the text they stand for, so the limits do not depend on how they travelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel::shell {

// Limit on one call's arguments, as JSON text.
inline constexpr std::size_t kMaxCallJsonBytes = 64u << 20;

// The length of the shortest JSON text of a non-empty array of these bytes minus that of
// "[]": each byte's digits and the commas between them.
inline std::size_t byte_array_extra_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    std::size_t extra = 2 * bytes.size() - 1;  // one digit each, and the commas
    for (std::uint8_t byte : bytes) extra += std::size_t(byte >= 10) + std::size_t(byte >= 100);
    return extra;
}

}  // namespace quorvel::shell
