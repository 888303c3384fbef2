/*
 * Turns a tokenized component pattern into a list of parts, and a list of parts into an anchored
 * regular expression. PartParser reads the tokens once. It gathers consecutive fixed text in a
 * pending buffer and encodes that buffer through the caller's callback into a single part when a
 * group, a braced part or the end token is reached, so the parts keep the pattern's order. Each
 * group records its expression, name, prefix, suffix and modifier. The default segment and full
 * wildcards are recognised by comparing expression text.
 */
#include "url/url_pattern_parts.h"

#include "url/url_pattern_tokens.h"

namespace quorvel::url::pattern {
namespace {

constexpr std::string_view kFullWildcard = ".*";

// Puts a backslash before each regular-expression syntax character, "/" included, so "a.b" becomes
// "a\.b".
std::string escape_regexp(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

const char* modifier_text(Modifier m) {
    switch (m) {
        case Modifier::Optional: return "?";
        case Modifier::ZeroOrMore: return "*";
        case Modifier::OneOrMore: return "+";
        case Modifier::None: break;
    }
    return "";
}

class PartParser {
public:
    // The segment wildcard's expression is built once here, and add_part compares every group's
    // expression against it.
    PartParser(std::vector<Token> tokens, const ComponentOptions& options, const EncodingCallback& encode)
        : tokens_(std::move(tokens)),
          options_(options),
          encode_(encode),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    // Each round takes an optional character, an optional name, and then a "(...)" group or, if
    // there is no name, a "*". A name or group makes a part, a lone character or escape joins the
    // pending text, "{" starts a braced part, and anything else must be the end token. A character
    // just before a group becomes its prefix only when it equals the component's prefix: with
    // prefix "/", "/:id" gets prefix "/", while in "-:id" the "-" stays fixed text.
    Result<std::vector<Part>> run() {
        while (index_ < tokens_.size()) {
            const Token* char_token = take(TokenType::Char);
            const Token* name_token = take(TokenType::Name);
            const Token* group_token = take_regexp_or_wildcard(name_token);
            if (name_token || group_token) {
                std::string prefix = char_token ? char_token->value : "";
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_ += prefix;
                    prefix.clear();
                }
                if (auto done = flush_pending(); !done) return std::move(done).take_error();
                const Token* modifier = take_modifier();
                if (auto done = add_part(prefix, name_token, group_token, "", modifier); !done)
                    return std::move(done).take_error();
                continue;
            }
            const Token* fixed = char_token ? char_token : take(TokenType::EscapedChar);
            if (fixed) {
                pending_ += fixed->value;
                continue;
            }
            if (take(TokenType::Open)) {
                std::string prefix = take_text();
                name_token = take(TokenType::Name);
                group_token = take_regexp_or_wildcard(name_token);
                std::string suffix = take_text();
                if (!take(TokenType::Close)) return unexpected("'}'");
                const Token* modifier = take_modifier();
                if (auto done = add_part(prefix, name_token, group_token, suffix, modifier); !done)
                    return std::move(done).take_error();
                continue;
            }
            if (auto done = flush_pending(); !done) return std::move(done).take_error();
            // A stray "}", a modifier with nothing before it, or any other misplaced token ends up
            // here and is reported.
            if (!take(TokenType::End)) return unexpected("the end of the pattern");
        }
        return std::move(parts_);
    }

private:
    // Consumes the token only when its type matches; the returned pointer stays valid because
    // tokens_ is only read after construction.
    const Token* take(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
        return &tokens_[index_++];
    }

    // After a name, "*" is not taken as a wildcard but left for take_modifier, so ":a*" is a
    // segment group repeated zero or more times.
    const Token* take_regexp_or_wildcard(const Token* name_token) {
        const Token* token = take(TokenType::Regexp);
        if (!name_token && !token) token = take(TokenType::Asterisk);
        return token;
    }

    const Token* take_modifier() {
        if (const Token* token = take(TokenType::OtherModifier)) return token;
        return take(TokenType::Asterisk);
    }

    // Stops at the first token that is neither a character nor an escape, and returns "" if there
    // is none.
    std::string take_text() {
        std::string text;
        while (true) {
            const Token* token = take(TokenType::Char);
            if (!token) token = take(TokenType::EscapedChar);
            if (!token) return text;
            text += token->value;
        }
    }

    Error unexpected(std::string_view expected) const {
        const Token& token = tokens_[index_];
        std::string found = token.type == TokenType::End ? "the end" : "'" + token.value + "'";
        if (token.type == TokenType::Name) found = "':" + token.value + "'";
        if (token.type == TokenType::Regexp) found = "'(" + token.value + ")'";
        return fail("expected " + std::string(expected) + " but found " + found + " at offset " +
                    std::to_string(token.index));
    }

    // The buffer is cleared only after encoding succeeds; all of its text becomes one part holding
    // the encoded value.
    Outcome flush_pending() {
        if (pending_.empty()) return {};
        auto encoded = encode_(pending_);
        if (!encoded) return std::move(encoded).take_error();
        pending_.clear();
        Part part;
        part.value = std::move(encoded).value();
        parts_.push_back(std::move(part));
        return {};
    }

    Outcome add_part(const std::string& prefix, const Token* name_token, const Token* group_token,
                     const std::string& suffix, const Token* modifier_token) {
        Modifier modifier = Modifier::None;
        if (modifier_token) {
            // Any modifier other than "?" and "*" counts as "+".
            if (modifier_token->value == "?")
                modifier = Modifier::Optional;
            else if (modifier_token->value == "*")
                modifier = Modifier::ZeroOrMore;
            else
                modifier = Modifier::OneOrMore;
        }
        // "{text}" without a group or modifier is plain text and joins its neighbours.
        if (!name_token && !group_token && modifier == Modifier::None) {
            // With no name or group inside the braces, take_text has already taken all the text up
            // to "}", so the suffix is empty; the prefix joins the pending text, to be encoded
            // together with its neighbours.
            pending_ += prefix;
            return {};
        }
        if (auto done = flush_pending(); !done) return done;
        if (!name_token && !group_token) {
            // Braces that have a modifier but no text, such as "{}?", add no part.
            if (prefix.empty()) return {};
            auto encoded = encode_(prefix);
            if (!encoded) return std::move(encoded).take_error();
            Part part;
            part.value = std::move(encoded).value();
            part.modifier = modifier;
            parts_.push_back(std::move(part));
            return {};
        }

        std::string regexp;
        if (!group_token)
            regexp = segment_wildcard_;
        else if (group_token->type == TokenType::Asterisk)
            regexp = kFullWildcard;
        else
            regexp = group_token->value;

        Part part;
        part.type = PartType::Regexp;
        // The comparison is by text, so with delimiter "/" an explicit "([^\/]+?)" is classed like
        // ":name", and "(.*)" like "*".
        if (regexp == segment_wildcard_) {
            part.type = PartType::SegmentWildcard;
        } else if (regexp == kFullWildcard) {
            part.type = PartType::FullWildcard;
        } else {
            part.value = std::move(regexp);
        }
        part.modifier = modifier;
        if (name_token)
            part.name = name_token->value;
        else
            part.name = std::to_string(next_numeric_name_++);
        // Group names must be unique among groups; fixed-text parts are not checked.
        for (const Part& other : parts_)
            if (other.type != PartType::FixedText && other.name == part.name)
                return fail("the group name '" + part.name + "' is used twice");

        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix) return std::move(encoded_prefix).take_error();
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix) return std::move(encoded_suffix).take_error();
        part.prefix = std::move(encoded_prefix).value();
        part.suffix = std::move(encoded_suffix).value();
        parts_.push_back(std::move(part));
        return {};
    }

    std::vector<Token> tokens_;
    const ComponentOptions& options_;
    const EncodingCallback& encode_;
    std::string segment_wildcard_;
    std::size_t index_ = 0;
    std::vector<Part> parts_;
    std::string pending_;
    int next_numeric_name_ = 0;
};

}  // namespace

// With delimiter "/" this gives "[^\/]+?": one or more characters other than the delimiter,
// matched lazily.
std::string segment_wildcard_regexp(const ComponentOptions& options) {
    return "[^" + escape_regexp(options.delimiter) + "]+?";
}

Result<std::vector<Part>> parse_parts(std::string_view pattern, const ComponentOptions& options,
                                      const EncodingCallback& encode) {
    auto tokens = tokenize(pattern, TokenizePolicy::Strict);
    if (!tokens) return std::move(tokens).take_error();
    return PartParser(std::move(tokens).value(), options, encode).run();
}

std::string regexp_source(const std::vector<Part>& parts, const ComponentOptions& options) {
    std::string out = "^";
    for (const Part& part : parts) {
        const char* modifier = modifier_text(part.modifier);
        // Fixed text with a modifier is wrapped in a non-capturing group, so "?", "*" or "+"
        // applies to the whole text.
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None)
                out += escape_regexp(part.value);
            else
                out += "(?:" + escape_regexp(part.value) + ")" + modifier;
            continue;
        }
        std::string regexp = part.value;
        if (part.type == PartType::SegmentWildcard)
            regexp = segment_wildcard_regexp(options);
        else if (part.type == PartType::FullWildcard)
            regexp = std::string(kFullWildcard);
        const bool repeats = part.modifier == Modifier::ZeroOrMore || part.modifier == Modifier::OneOrMore;
        if (part.prefix.empty() && part.suffix.empty()) {
            if (!repeats)
                out += "(" + regexp + ")" + modifier;
            else
                out += "((?:" + regexp + ")" + modifier + ")";
            continue;
        }
        const std::string prefix = escape_regexp(part.prefix);
        const std::string suffix = escape_regexp(part.suffix);
        // A single prefix-expression-suffix unit; "?" makes the whole unit optional, prefix
        // included.
        if (!repeats) {
            out += "(?:" + prefix + "(" + regexp + ")" + suffix + ")" + modifier;
            continue;
        }
        // Written as P((?:R)(?:SP(?:R))*)S, so one capture holds every repetition together with
        // its separators: prefix "/" with ":a+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))",
        // which captures "a/b" from "/a/b".
        out += "(?:" + prefix + "((?:" + regexp + ")(?:" + suffix + prefix + "(?:" + regexp + "))*)" + suffix + ")";
        // Only zero-or-more makes the whole unit optional; one-or-more needs the first repetition.
        if (part.modifier == Modifier::ZeroOrMore) out += "?";
    }
    out += "$";
    return out;
}

}  // namespace quorvel::url::pattern
