// The fixed text of a URL pattern in the form addresses store it, one rule per component,
// so that "/a b" in a pattern matches the "/a%20b" of a parsed address.
//
// `special` is whether the pattern's protocol admits a special scheme (http, https...).
// For those, host names are lower-cased and "'" in a search is percent-encoded, as the
// address parser does; left as written they could never match a parsed address.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel::url::pattern {

Result<std::string> canonical_protocol(std::string_view text);
Result<std::string> canonical_username(std::string_view text);
Result<std::string> canonical_password(std::string_view text);
Result<std::string> canonical_hostname(std::string_view text, bool special);
Result<std::string> canonical_ipv6_hostname(std::string_view text);
Result<std::string> canonical_port(std::string_view text);
Result<std::string> canonical_pathname(std::string_view text);  // hierarchical, "/a/b"
Result<std::string> canonical_opaque_pathname(std::string_view text);
Result<std::string> canonical_search(std::string_view text, bool special);
Result<std::string> canonical_hash(std::string_view text);

}  // namespace quorvel::url::pattern
