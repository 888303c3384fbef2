// The inline script elements of an HTML page, whose digests the page's policy must hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::tools {

// The text of every script element without a src attribute, in document order,
// exactly as it stands between the start tag and the end tag. Start and end tags are
// found the way an HTML parser finds them: tag names in any case, quoted attribute
// values, comments, raw-text elements such as style, and the escaped forms of script
// text. A script left open at the end of the page never runs and is not listed.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The text a browser digests for a script: the parser turns CR LF and lone CR into LF
// and NUL into U+FFFD before anything else sees the page, so a page saved with CR LF
// line ends would otherwise carry a digest that no browser computes.
std::string script_text_as_parsed(std::string_view raw);

}  // namespace quorvel::tools
