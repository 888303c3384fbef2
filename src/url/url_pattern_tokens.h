// The lexical level of URL patterns: the text of a pattern as a list of tokens, shared
// by the constructor-string parser (lenient) and the component parser (strict).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel::url::pattern {

enum class TokenType {
    Open,           // {
    Close,          // }
    Regexp,         // (...), value without the parentheses
    Name,           // :name, value without the colon
    Char,           // any other character
    EscapedChar,    // \x, value without the backslash
    OtherModifier,  // ? or +
    Asterisk,       // *
    End,            // after the last character
    InvalidChar,    // lenient only: text that a strict tokenizer refuses
};

struct Token {
    TokenType type;
    std::size_t index;  // byte offset of the token in the pattern text
    std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

// The tokens of `input`, always ending with an End token. A strict tokenizer fails on
// what a lenient one turns into InvalidChar tokens.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

}  // namespace quorvel::url::pattern
