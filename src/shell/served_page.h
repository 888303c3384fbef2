// What the shell does to its own pages on their way out: content types, and the
// security policy with the page's script hashes and fresh nonces.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_provider.h"

namespace quorvel::shell {

// Placeholders a page may carry in nonce attributes; each occurrence gets a fresh nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__SHELL_SCRIPT_NONCE__";

// The content type for a path, by its extension (case-insensitive).
std::string_view content_type_for(std::string_view path);

// Adds sources to directives of a policy ("a b; c d"). A directive the policy lacks is
// created from default-src's sources, so that adding a hash narrows nothing.
std::string policy_with_sources(std::string_view policy,
                                const std::vector<std::pair<std::string, std::string>>& additions);

struct ServedPage {
    std::string html;
    std::string policy;
};

// Replaces the nonce placeholders of an HTML page and builds the policy it is served
// with: hashes first (in the order given), then the nonces.
ServedPage prepare_page(std::string html, std::string_view policy, std::span<const PolicyHash> hashes,
                        const std::function<std::string()>& make_nonce);

// 128 random bits in base64, from the system's random source.
std::string random_nonce();

}  // namespace quorvel::shell
