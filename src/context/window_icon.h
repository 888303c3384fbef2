// The default window icon, generated at build time from the bundle icon icons/icon.ico.
#pragma once

#include <cstdint>
#include <span>

namespace quorvel::context {

// 16 x 16 pixels, 4 bytes each (red, green, blue, alpha), row after row from the top.
std::span<const std::uint8_t, 1024> window_icon_rgba();

}  // namespace quorvel::context
