#include "url/url_pattern_component.h"

#include <cstdint>
#include <regex>

namespace quorvel::url::pattern {

// std::regex matches by recursion, a few stack frames per character of text: a path of
// some tens of thousands of characters overflows the thread's stack. So only patterns
// with "(...)" groups of their own go to it, and only with texts up to this length; a
// longer text counts as no match. Every other pattern is a plain regular language and
// runs on the automaton below, in one pass and without recursion.
constexpr std::size_t kRegexTextLimit = 2048;

struct CompiledRegex {
    std::regex regex;
};

namespace {

using Op = Instruction::Op;

class ProgramBuilder {
public:
    explicit ProgramBuilder(const ComponentOptions& options) : options_(options) {}

    std::vector<Instruction> build(const std::vector<Part>& parts) && {
        for (const Part& part : parts) add(part);
        emit({Op::Match});
        return std::move(program_);
    }

private:
    int here() const { return static_cast<int>(program_.size()); }
    int emit(Instruction instruction) {
        program_.push_back(instruction);
        return here() - 1;
    }
    void literal(std::string_view text) {
        for (char c : text) emit({Op::Byte, static_cast<unsigned char>(c)});
    }

    // A group with prefix P and suffix S repeated by "*" or "+" is written
    // P C (S P C)* S, which is the language (P C S)* or (P C S)+: so each part is one
    // unit under an ordinary repetition.
    void add(const Part& part) {
        switch (part.modifier) {
            case Modifier::None: unit(part); break;
            case Modifier::Optional: {
                const int split = emit({Op::Split});
                unit(part);
                program_[split].next = split + 1;
                program_[split].alternate = here();
                break;
            }
            case Modifier::ZeroOrMore: {
                const int split = emit({Op::Split});
                unit(part);
                emit({Op::Jump, 0, split});
                program_[split].next = split + 1;
                program_[split].alternate = here();
                break;
            }
            case Modifier::OneOrMore: {
                const int start = here();
                unit(part);
                emit({Op::Split, 0, start, here() + 1});
                break;
            }
        }
    }

    void unit(const Part& part) {
        if (part.type == PartType::FixedText) {
            literal(part.value);
            return;
        }
        literal(part.prefix);
        if (part.type == PartType::SegmentWildcard) {
            // One or more characters other than the delimiter; without one, any characters.
            const int loop = here();
            if (options_.delimiter.empty())
                emit({Op::AnyByte});
            else
                emit({Op::NotByte, static_cast<unsigned char>(options_.delimiter[0])});
            emit({Op::Split, 0, loop, here() + 1});
        } else {
            // ".*": like the regular expression's dot, it stops at line breaks.
            const int split = emit({Op::Split});
            emit({Op::AnyButNewline});
            emit({Op::Jump, 0, split});
            program_[split].next = split + 1;
            program_[split].alternate = here();
        }
        literal(part.suffix);
    }

    const ComponentOptions& options_;
    std::vector<Instruction> program_;
};

bool consumes(const Instruction& step, unsigned char c) {
    switch (step.op) {
        case Op::Byte: return c == step.byte;
        case Op::NotByte: return c != step.byte;
        case Op::AnyButNewline: return c != '\n' && c != '\r';
        case Op::AnyByte: return true;
        default: return false;
    }
}

// Runs all branches of the automaton side by side over the text.
bool run(const std::vector<Instruction>& program, std::string_view text) {
    std::vector<int> current, next, pending;
    std::vector<std::size_t> seen(program.size(), SIZE_MAX);
    auto add = [&](std::vector<int>& list, int start, std::size_t generation) {
        pending.push_back(start);
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            if (seen[at] == generation) continue;
            seen[at] = generation;
            const Instruction& step = program[at];
            if (step.op == Op::Jump) {
                pending.push_back(step.next);
            } else if (step.op == Op::Split) {
                pending.push_back(step.alternate);
                pending.push_back(step.next);
            } else {
                list.push_back(at);
            }
        }
    };
    add(current, 0, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (current.empty()) return false;
        next.clear();
        const auto c = static_cast<unsigned char>(text[i]);
        for (int at : current)
            if (consumes(program[at], c)) add(next, at + 1, i + 1);
        current.swap(next);
    }
    for (int at : current)
        if (program[at].op == Op::Match) return true;
    return false;
}

}  // namespace

Result<Component> Component::compile(std::string_view pattern, const ComponentOptions& options,
                                     const EncodingCallback& encode) {
    auto parts = parse_parts(pattern, options, encode);
    if (!parts) return std::move(parts).take_error();

    Component component;
    const auto& list = parts.value();
    bool has_regexp = false;
    for (const Part& part : list) has_regexp = has_regexp || part.type == PartType::Regexp;
    if (has_regexp) {
        try {
            auto compiled = std::make_shared<CompiledRegex>();
            compiled->regex = std::regex(regexp_source(list, options), std::regex::ECMAScript);
            component.regex_ = std::move(compiled);
        } catch (const std::regex_error& e) {
            return fail(std::string("invalid regular expression: ") + e.what());
        }
        return component;
    }
    component.any_ = list.size() == 1 && list[0].type == PartType::FullWildcard && list[0].prefix.empty() &&
                     list[0].suffix.empty() && list[0].modifier == Modifier::None;
    if (!component.any_) component.program_ = ProgramBuilder(options).build(list);
    return component;
}

bool Component::matches(std::string_view text) const {
    if (any_) return text.find_first_of("\r\n") == std::string_view::npos;
    if (!regex_) return run(program_, text);
    if (text.size() > kRegexTextLimit) return false;
    try {
        return std::regex_match(text.begin(), text.end(), regex_->regex);
    } catch (const std::exception&) {
        return false;  // e.g. the matcher's complexity bound
    }
}

}  // namespace quorvel::url::pattern
