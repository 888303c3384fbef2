#include "assets/inline_scripts.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quorvel::tools {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// word is lower case; the text at `at` matches it in any case.
bool matches_word(std::string_view html, std::size_t at, std::string_view word) {
    if (at > html.size() || html.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(html[at + i]) != word[i]) return false;
    }
    return true;
}

// A tag name ends at white space, "/" or ">"; the page ending right after the name
// leaves the tag unfinished.
bool name_then_delimiter(std::string_view html, std::size_t at, std::string_view name) {
    if (!matches_word(html, at, name)) return false;
    const std::size_t after = at + name.size();
    return after < html.size() && (is_space(html[after]) || html[after] == '/' || html[after] == '>');
}

bool is_end_tag(std::string_view html, std::size_t at, std::string_view name) {
    return html.compare(at, 2, "</") == 0 && name_then_delimiter(html, at + 2, name);
}

struct Tag {
    std::string name;  // lower case
    bool has_src = false;
    std::size_t end = 0;  // just after the closing ">"
};

// The tag whose name starts at `at`, through its closing ">"; nothing when the page
// ends inside it. A ">" inside a quoted attribute value does not close the tag.
std::optional<Tag> read_tag(std::string_view html, std::size_t at) {
    const std::size_t n = html.size();
    Tag tag;
    std::size_t i = at;
    while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>') tag.name += lower(html[i++]);
    for (;;) {
        while (i < n && (is_space(html[i]) || html[i] == '/')) ++i;
        if (i >= n) return std::nullopt;
        if (html[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        // A name may begin with "=", which then belongs to it.
        std::string name(1, lower(html[i++]));
        while (i < n && !is_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') {
            name += lower(html[i++]);
        }
        if (name == "src") tag.has_src = true;
        while (i < n && is_space(html[i])) ++i;
        if (i >= n || html[i] != '=') continue;
        ++i;
        while (i < n && is_space(html[i])) ++i;
        if (i < n && (html[i] == '"' || html[i] == '\'')) {
            const std::size_t close = html.find(html[i], i + 1);
            if (close == kNpos) return std::nullopt;
            i = close + 1;
        } else {
            while (i < n && !is_space(html[i]) && html[i] != '>') ++i;
        }
    }
}

// Where the "<" of the script's end tag stands, or kNpos when the page ends first.
// Inside "<!--" a nested "<script" hides the next "</script>" (the escaped and
// double-escaped states of script text); "-->" leaves both.
std::size_t script_end(std::string_view html, std::size_t from) {
    enum class State { plain, escaped, double_escaped };
    State state = State::plain;
    int dashes = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (state == State::plain) {
            if (c != '<') continue;
            if (html.compare(i, 4, "<!--") == 0) {
                state = State::escaped;
                dashes = 2;  // "<!-->" already closes
                i += 3;
            } else if (is_end_tag(html, i, "script")) {
                return i;
            }
            continue;
        }
        if (c == '-') {
            dashes = std::min(dashes + 1, 2);
            continue;
        }
        if (c == '>' && dashes == 2) {
            state = State::plain;
            dashes = 0;
            continue;
        }
        dashes = 0;
        if (c != '<') continue;
        if (state == State::escaped) {
            if (is_end_tag(html, i, "script")) return i;
            if (name_then_delimiter(html, i + 1, "script")) state = State::double_escaped;
        } else if (is_end_tag(html, i, "script")) {
            state = State::escaped;
        }
    }
    return kNpos;
}

// Elements whose content is text up to their own end tag (scripting is on in a web
// view, so noscript is one of them).
bool is_raw_text(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kNames = {"style",    "xmp",      "iframe", "noembed",
                                                               "noframes", "noscript", "title",  "textarea"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t i = html.find("</", from); i != kNpos; i = html.find("</", i + 1)) {
        if (name_then_delimiter(html, i + 2, name)) return i;
    }
    return kNpos;
}

// Just after a comment whose "<!--" ends before `at`, or kNpos when it runs to the end.
std::size_t comment_end(std::string_view html, std::size_t at) {
    if (html.compare(at, 1, ">") == 0) return at + 1;
    if (html.compare(at, 2, "->") == 0) return at + 2;
    const std::size_t plain = html.find("-->", at);
    const std::size_t bang = html.find("--!>", at);
    if (plain == kNpos && bang == kNpos) return kNpos;
    return plain <= bang ? plain + 3 : bang + 4;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    const std::size_t n = html.size();
    std::size_t i = 0;
    while ((i = html.find('<', i)) != kNpos) {
        const char next = i + 1 < n ? html[i + 1] : '\0';
        if (html.compare(i, 4, "<!--") == 0) {
            i = comment_end(html, i + 4);
        } else if (next == '!' || next == '?' || (next == '/' && i + 2 < n && !is_alpha(html[i + 2]))) {
            // Doctype, processing instruction or stray "</": skipped through the next ">".
            const std::size_t close = html.find('>', i + 2);
            i = close == kNpos ? kNpos : close + 1;
        } else if (next == '/') {
            const std::optional<Tag> close = read_tag(html, i + 2);
            i = close ? close->end : kNpos;
        } else if (is_alpha(next)) {
            const std::optional<Tag> tag = read_tag(html, i + 1);
            if (!tag) break;
            if (tag->name == "plaintext") break;
            const bool script = tag->name == "script";
            if (!script && !is_raw_text(tag->name)) {
                i = tag->end;
                continue;
            }
            const std::size_t end = script ? script_end(html, tag->end) : raw_text_end(html, tag->end, tag->name);
            if (end == kNpos) break;
            const std::optional<Tag> close = read_tag(html, end + 2);
            if (!close) break;
            if (script && !tag->has_src) scripts.push_back(html.substr(tag->end, end - tag->end));
            i = close->end;
        } else {
            ++i;
        }
        if (i == kNpos) break;
    }
    return scripts;
}

std::string script_text_as_parsed(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (c == '\0') {
            text += "\xEF\xBF\xBD";
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace quorvel::tools
