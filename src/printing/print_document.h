// The one entry point for a print job from the page: picks the transport by connection kind.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace quorvel::printing {

// connexion_type is matched exactly: "network", "usb", "bluetooth" or "none". The address
// is handed to the transport untouched; nothing is opened for "none" or an unknown kind.
Outcome print_document(std::string_view connexion_type, std::string_view printer_address,
                       std::span<const std::uint8_t> payload);

}  // namespace quorvel::printing
