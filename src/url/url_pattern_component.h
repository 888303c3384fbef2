// One compiled component of a URL pattern: tells whether a canonical component text
// (a scheme, a host, a path...) matches it as a whole.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url_pattern_parts.h"

namespace quorvel::url::pattern {

// One instruction of the automaton that matches patterns without "(...)" groups.
struct Instruction {
    enum class Op : unsigned char { Byte, NotByte, AnyButNewline, AnyByte, Split, Jump, Match };
    Op op;
    unsigned char byte = 0;
    int next = 0;       // Jump target; first branch of a Split
    int alternate = 0;  // second branch of a Split
};

struct CompiledRegex;

class Component {
public:
    static Result<Component> compile(std::string_view pattern, const ComponentOptions& options,
                                     const EncodingCallback& encode);

    bool matches(std::string_view text) const;

    // Whether the pattern holds a "(...)" group of its own.
    bool has_regexp_groups() const { return regex_ != nullptr; }

private:
    Component() = default;

    bool any_ = false;  // the lone "*"
    std::vector<Instruction> program_;
    std::shared_ptr<const CompiledRegex> regex_;
};

}  // namespace quorvel::url::pattern
