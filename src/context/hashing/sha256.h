// SHA-256 (FIPS 180-4), for the script digests that a page's policy admits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel::context {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

}  // namespace quorvel::context
