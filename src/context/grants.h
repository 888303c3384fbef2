// The resolved command grants: which window, from which page origin, may call which
// command. The window shell's authority decides every page call on them.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"
#include "shell/acl.h"

namespace quorvel::context {

// `production_origin` is the remote application's HTTPS origin, without a path or a
// trailing "/"; `development_patterns` the development servers' remote grants of the main
// window, which only a build made for development has (development_sources()). Fails,
// naming the pattern and the reason, if a pattern does not compile.
Result<shell::ResolvedGrants> build_resolved_grants(std::string_view production_origin,
                                                    std::span<const std::string_view> development_patterns);

}  // namespace quorvel::context
