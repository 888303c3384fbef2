// The content security policy of the pages the shell serves from its assets.
#pragma once

#include <string>
#include <string_view>

#include "context/build_settings.h"

namespace quorvel::context {

// The shell's own origins named in the policy, and the web-font service the splash
// page takes its font from.
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";
inline constexpr std::string_view kOwnSecureOrigin = "https://quorvel.localhost";
inline constexpr std::string_view kAssetOrigin = "http://asset.localhost";
inline constexpr std::string_view kFontStylesheetHost = "https://fonts.googleapis.com";
inline constexpr std::string_view kFontFileHost = "https://fonts.gstatic.com";

// Seven directives joined by "; ". The development servers' sources stand beside the
// production origin only in a build made for development (development_sources()).
std::string security_policy(std::string_view production_origin, const DevelopmentSources& development);

}  // namespace quorvel::context
