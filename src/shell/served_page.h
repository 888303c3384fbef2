// What the shell answers for its own pages: which asset, its content type, and the
// security policy with the page's script hashes and fresh nonces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_provider.h"
#include "shell/config.h"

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

// The answer to one request of the shell's own origin: status 200 with these.
struct OwnResponse {
    std::vector<std::uint8_t> body;
    std::string_view content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
};

// The answer to a request for `address`, whose path the engine decoded as `path` ("" when
// it could not be decoded): the asset at the path, or else at path + "/index.html", or
// else the front end's entry page "/index.html"; an HTML page under the configured policy
// (with its hashes and fresh nonces, unless the configuration keeps the policy as it is).
// Nothing, for the engine to answer "not found", when the address is not of the own host
// or no asset answers.
std::optional<OwnResponse> respond_to_own_request(const GeneratedContext& context, std::string_view address,
                                                  std::string path,
                                                  const std::function<std::string()>& make_nonce = random_nonce);

}  // namespace quorvel::shell
