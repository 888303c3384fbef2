// Dot-segment removal, as addresses and address patterns both do it.
#pragma once

#include <string_view>
#include <vector>

namespace quorvel::url {

// Path segments that mean "this folder" and "the folder above", also when percent-encoded.
bool is_single_dot_segment(std::string_view segment);
bool is_double_dot_segment(std::string_view segment);

// The segments of `path` (the text after its leading "/"), each ended by one of the
// `separators`, with "." dropped and ".." dropping the segment before it; either at the
// end leaves an empty last segment ("a/b/.." -> "a", ""). The views point into path.
std::vector<std::string_view> remove_dot_segments(std::string_view path, std::string_view separators);

}  // namespace quorvel::url
