/*
 * Splits a path at any of the given separator characters and applies the dot-segment rules,
 * treating "." and its percent-encoded forms as one dot, and any pairing of two dot spellings,
 * such as ".%2E", as "..". remove_dot_segments walks the path once, checks each segment for ".."
 * before ".", and returns views into the path.
 */
#include "url/dot_segments.h"

namespace quorvel::url {
namespace {

// "." itself or its percent-encoded form "%2e" / "%2E".
bool is_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

}  // namespace

bool is_single_dot_segment(std::string_view segment) { return is_dot(segment); }

bool is_double_dot_segment(std::string_view segment) {
    if (segment.empty()) return false;
    // The first dot is one character or three.
    const std::size_t first = segment[0] == '.' ? 1 : 3;
    return first < segment.size() && is_dot(segment.substr(0, first)) && is_dot(segment.substr(first));
}

std::vector<std::string_view> remove_dot_segments(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // Running i up to path.size() treats the end as one more separator, so the last segment is
    // seen; a trailing "." or ".." then adds an empty segment, so "a/b/." gives "a", "b", "".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const bool last = i == path.size();
        if (!last && separators.find(path[i]) == std::string_view::npos) continue;
        const std::string_view segment = path.substr(start, i - start);
        if (is_double_dot_segment(segment)) {
            // A ".." with nothing before it pops nothing: "../a" gives just "a".
            if (!kept.empty()) kept.pop_back();
            if (last) kept.emplace_back();
        } else if (is_single_dot_segment(segment)) {
            if (last) kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        start = i + 1;
    }
    return kept;
}

}  // namespace quorvel::url
