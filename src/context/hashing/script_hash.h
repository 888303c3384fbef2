// The policy source that admits one script: "'sha256-" + base64 of its digest + "'".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::context {

// 53 characters for every input.
std::string script_hash_source(std::span<const std::uint8_t> script);
std::string script_hash_source(std::string_view script);

}  // namespace quorvel::context
