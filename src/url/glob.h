// Label patterns ("main", "splash*"): '*' stands for any run of characters, '?' for one
// character; there is no escape, so neither can be matched literally.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel::url {

class Glob {
public:
    // Fails only on text that is not UTF-8.
    static Result<Glob> compile(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    explicit Glob(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace quorvel::url
