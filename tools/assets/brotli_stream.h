// One file's bytes as one Brotli stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace quorvel::tools {

inline constexpr int kStreamWindowBits = 22;
inline constexpr int kStreamQuality = 11;

// Streams the encoder itself, because the one-call encoder falls back to a 16-bit or
// 10-bit window header for empty or incompressible input; every stored stream is to
// declare window bits 22.
Result<std::vector<std::uint8_t>> brotli_stream(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::tools
