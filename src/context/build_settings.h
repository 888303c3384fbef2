// Settings fixed when the program is built.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel::context {

// The HTTPS origin of the remote application (the QUORVEL_PRODUCTION_ORIGIN build
// setting): the main window's address, the policy, the remote grants and the accepted
// addresses all derive from it.
std::string_view production_origin();

// The host name of production_origin(), or "" when the setting is not an address.
const std::string& production_host();

// The development servers on this machine (the front end's at port 3000, by name and by
// loopback address, and an API server at port 8000): what the main window's grants and the
// security policy name for them. Only a build made for development has any (the
// QUORVEL_DEVELOPMENT build option); in the shipped build every list is empty, since any
// program on the user's machine may bind those ports.
struct DevelopmentSources {
    std::span<const std::string_view> grant_patterns;   // remote grants of the main window
    std::span<const std::string_view> page_sources;     // default-src and script-src
    std::span<const std::string_view> connect_sources;  // connect-src
    std::span<const std::string_view> style_sources;    // style-src
};
const DevelopmentSources& development_sources();

}  // namespace quorvel::context
