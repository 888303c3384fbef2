/*
 * Splits the text of a URL pattern into tokens in one left-to-right pass. `run` reads the byte at
 * `index_`, and each branch either records a one-character token through `add`, which also moves
 * `index_` to the next unread byte, or hands off to `name` or `regexp`, which scan ahead on their
 * own. Every problem goes through `error`: under the strict policy it stores a reason with the
 * offset, and `run` returns `failure`; under the lenient policy it records the offending text as
 * an InvalidChar token and scanning goes on. The list closes with an End token whose index is the
 * input length.
 */
#include "url/url_pattern_tokens.h"

namespace quorvel::url::pattern {
namespace {

// The cast matters because plain `char` may be signed, so bytes of multi-byte UTF-8 sequences can
// be negative; as `unsigned char` they are 0x80 and above.
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Group names are identifiers. Only ASCII ones are recognised: a non-ASCII character
// ends a name, where a full identifier check would let some of them continue it.
bool is_name_char(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return true;
    return !first && c >= '0' && c <= '9';
}

class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    Result<std::vector<Token>> run() {
        while (index_ < input_.size()) {
            const char c = input_[index_];
            if (c == '*') {
                add(TokenType::Asterisk, index_ + 1, index_, 1);
            } else if (c == '+' || c == '?') {
                add(TokenType::OtherModifier, index_ + 1, index_, 1);
            } else if (c == '\\') {
                // Under the lenient policy `error` records the lone backslash as InvalidChar and
                // moves `index_` to the input length, so `continue` ends the loop.
                if (index_ + 1 == input_.size()) {
                    if (!error(index_ + 1, index_, "a pattern may not end with '\\'")) return failure();
                    continue;
                }
                // The token starts at the backslash, but its value is only the byte after it, and
                // scanning skips both bytes; for example "\\:" yields EscapedChar ":".
                add(TokenType::EscapedChar, index_ + 2, index_ + 1, 1);
            } else if (c == '{') {
                add(TokenType::Open, index_ + 1, index_, 1);
            } else if (c == '}') {
                add(TokenType::Close, index_ + 1, index_, 1);
            } else if (c == ':') {
                if (!name()) return failure();
            } else if (c == '(') {
                if (!regexp()) return failure();
            } else {
                add(TokenType::Char, index_ + 1, index_, 1);
            }
        }
        tokens_.push_back({TokenType::End, index_, ""});
        return std::move(tokens_);
    }

private:
    void add(TokenType type, std::size_t next, std::size_t value_start, std::size_t value_length) {
        // The token's index is where the whole token starts, not where its value starts; for ":id"
        // at offset 0 the token is Name, index 0, value "id".
        tokens_.push_back({type, index_, std::string(input_.substr(value_start, value_length))});
        index_ = next;
    }

    // Strict: remembers the reason and stops. Lenient: the text becomes an InvalidChar token.
    bool error(std::size_t next, std::size_t value_start, std::string reason) {
        if (policy_ == TokenizePolicy::Strict) {
            // The offset reported is the start of the token being read, which for name and regexp
            // errors is the ':' or '(' itself.
            reason_ = std::move(reason) + " (at offset " + std::to_string(index_) + ")";
            return false;
        }
        // The InvalidChar value runs from `value_start` to `next`. For name and regexp errors that
        // is just the ':' or '(', and scanning resumes on the byte after it.
        add(TokenType::InvalidChar, next, value_start, next - value_start);
        return true;
    }

    Error failure() { return fail(reason_); }

    bool name() {
        const std::size_t start = index_ + 1;
        std::size_t end = start;
        while (end < input_.size() && is_name_char(input_[end], end == start)) ++end;
        // Digits cannot start a name, so ":1" fails here; under the lenient policy it becomes
        // InvalidChar ":" followed by Char "1".
        if (end == start) return error(start, index_, "':' must be followed by a group name");
        add(TokenType::Name, end, start, end - start);
        return true;
    }

    bool regexp() {
        const std::size_t start = index_ + 1;
        std::size_t position = start;
        // `depth` counts the open parentheses, starting at 1 for the one at `index_`; escaped
        // pairs are skipped whole, so "\\)" never closes the group.
        int depth = 1;
        while (position < input_.size()) {
            const char c = input_[position];
            if (!is_ascii(c)) return error(start, index_, "a regular expression group may only hold ASCII");
            // A '?' is refused only as the first byte of the group; later it is an ordinary
            // regular-expression byte.
            if (position == start && c == '?')
                return error(start, index_, "a regular expression group may not start with '?'");
            if (c == '\\') {
                if (position + 1 == input_.size())
                    return error(start, index_, "a regular expression group may not end with '\\'");
                if (!is_ascii(input_[position + 1]))
                    return error(start, index_, "a regular expression group may only hold ASCII");
                position += 2;
                continue;
            }
            if (c == ')') {
                // Only the ')' that brings the depth back to zero ends the group; `position` then
                // points just past it.
                if (--depth == 0) {
                    ++position;
                    break;
                }
            } else if (c == '(') {
                ++depth;
                // Nested groups must not capture: the pattern numbers the groups itself.
                if (position + 1 == input_.size() || input_[position + 1] != '?')
                    return error(start, index_, "a nested group must start with '(?'");
            }
            ++position;
        }
        // The loop stops without the break only when it runs out of input, so a nonzero depth here
        // means an unclosed group such as "(a(?:b)".
        if (depth != 0) return error(start, index_, "a regular expression group is not closed");
        // The length leaves out the closing ')'; for "(a+)" at offset 0, start is 1 and position
        // ends at 4, so the length is 2 and the value is "a+".
        const std::size_t length = position - start - 1;
        // "()" reaches here with length 0.
        if (length == 0) return error(start, index_, "a regular expression group may not be empty");
        add(TokenType::Regexp, position, start, length);
        return true;
    }

    std::string_view input_;
    TokenizePolicy policy_;
    std::size_t index_ = 0;
    std::vector<Token> tokens_;
    std::string reason_;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace quorvel::url::pattern
