// The pattern of one URL component ("/app/:id", "{www.}?quorvel.com", "*") as a list of
// parts: fixed text, named segment groups, wildcards and regular-expression groups, each
// with its prefix, suffix and modifier.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel::url::pattern {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    std::string value;  // the fixed text, or the regular expression of a Regexp part
    Modifier modifier = Modifier::None;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// What separates segments of a component ("/" in paths, "." in host names) and which
// character before a group belongs to it as its prefix. Each is empty or one character.
struct ComponentOptions {
    std::string delimiter;
    std::string prefix;
};

// Canonicalises a piece of fixed text the way addresses store that component.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_parts(std::string_view pattern, const ComponentOptions& options,
                                      const EncodingCallback& encode);

// The anchored regular expression of the parts (ECMAScript syntax).
std::string regexp_source(const std::vector<Part>& parts, const ComponentOptions& options);

// The regular expression a segment group stands for: one or more characters other than the delimiter.
std::string segment_wildcard_regexp(const ComponentOptions& options);

}  // namespace quorvel::url::pattern
