// Settings fixed when the program is built.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::context {

// The HTTPS origin of the remote application (the QUORVEL_PRODUCTION_ORIGIN build
// setting): the main window's address, the policy, the remote grants and the accepted
// addresses all derive from it.
std::string_view production_origin();

// The host name of production_origin(), or "" when the setting is not an address.
const std::string& production_host();

}  // namespace quorvel::context
