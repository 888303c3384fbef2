// What a page call's arguments may weigh, shared by the web process (which refuses early)
// and the shell (which decides). Byte arrays may travel beside the JSON text as bytes; they
// are weighed as the text they stand for, so the limits do not depend on how they travelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorvel::shell {

// Limit on one call's arguments, as JSON text.
inline constexpr std::size_t kMaxCallJsonBytes = 64u << 20;

// The length of the shortest JSON text of a non-empty array of these bytes minus that of
// "[]": each byte's digits and the commas between them.
inline std::size_t byte_array_extra_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    std::size_t extra = 2 * bytes.size() - 1;  // one digit each, and the commas
    // A second digit from 10, a third from 100, counted sixteen bytes at a time: each
    // comparison gives -1 in the lanes that reach the bound, so the tally's lanes fall by up
    // to 2 a round and are summed every 127 rounds.
    using Lanes = std::uint8_t __attribute__((vector_size(16)));
    std::size_t i = 0;
    while (i + 16 <= bytes.size()) {
        Lanes tally = {};
        for (int round = 0; round < 127 && i + 16 <= bytes.size(); ++round, i += 16) {
            Lanes sixteen;
            std::memcpy(&sixteen, bytes.data() + i, 16);
            tally += Lanes(sixteen >= 10) + Lanes(sixteen >= 100);
        }
        for (int lane = 0; lane < 16; ++lane) extra += std::uint8_t(-tally[lane]);
    }
    for (; i < bytes.size(); ++i) extra += std::size_t(bytes[i] >= 10) + std::size_t(bytes[i] >= 100);
    return extra;
}

}  // namespace quorvel::shell
