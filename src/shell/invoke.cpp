#include "shell/invoke.h"

#include <algorithm>
#include <atomic>

namespace quorvel::shell {

struct InvokeResolver::State {
    explicit State(Settle s) : settle(std::move(s)) {}
    ~State() {
        if (!done.exchange(true)) settle(false, nlohmann::json("the call ended without an answer").dump());
    }
    Settle settle;
    std::atomic<bool> done{false};
};

InvokeResolver::InvokeResolver(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

void InvokeResolver::resolve_json(std::string json_text) const {
    if (!state_->done.exchange(true)) state_->settle(true, std::move(json_text));
}

void InvokeResolver::reject(std::string_view message) const {
    // Error texts may quote what the page sent; never let a stray byte stop the answer.
    if (!state_->done.exchange(true))
        state_->settle(
            false, nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool InvokeResolver::settled() const { return state_->done.load(); }

namespace {

constexpr std::size_t kQuotedValueLimit = 64;

// How a JSON value is named in a type mismatch: "integer `5`", "string \"x\"", "map"…
std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string: {
            std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            if (text.size() > kQuotedValueLimit) text = text.substr(0, kQuotedValueLimit) + "…\"";
            return "string " + text;
        }
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::binary: return "sequence";  // a binary value was an array
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

// The value under key, or the decoding failure (missing key, bytes body) as its text.
Result<const nlohmann::json*> lookup(const Invoke& call, std::string_view key) {
    if (std::holds_alternative<Bytes>(call.body))
        return fail(invalid_args_text(key, call.command,
                                      "command " + call.command + " expected a value for key " + std::string(key) +
                                          " but the IPC call used a bytes payload"));
    const auto& object = std::get<nlohmann::json>(call.body);
    if (object.is_object()) {
        auto found = object.find(key);
        if (found != object.end()) return &*found;
    }
    return fail(
        invalid_args_text(key, call.command, "command " + call.command + " missing required key " + std::string(key)));
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<std::string> Invoke::string_arg(std::string_view key) const {
    auto value = lookup(*this, key);
    if (!value) return std::move(value).take_error();
    if (!(*value)->is_string())
        return fail(invalid_args_text(key, command, "invalid type: " + describe(**value) + ", expected a string"));
    return (*value)->get<std::string>();
}

Result<Bytes> Invoke::bytes_arg(std::string_view key) const {
    auto value = lookup(*this, key);
    if (!value) return std::move(value).take_error();
    const nlohmann::json& array = **value;
    if (array.is_binary()) return Bytes(array.get_binary().begin(), array.get_binary().end());
    if (!array.is_array())
        return fail(
            invalid_args_text(key, command, "invalid type: " + describe(array) + ", expected a sequence of bytes"));
    Bytes bytes;
    bytes.reserve(array.size());
    for (const auto& element : array) {
        if (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) {
            bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
            continue;
        }
        const char* kind =
            element.is_number_integer() || element.is_number_unsigned() ? "invalid value: " : "invalid type: ";
        return fail(invalid_args_text(key, command, kind + describe(element) + ", expected an integer from 0 to 255"));
    }
    return bytes;
}

Result<Bytes> Invoke::take_bytes_arg(std::string_view key) {
    if (auto* object = std::get_if<nlohmann::json>(&body); object && object->is_object()) {
        auto found = object->find(key);
        if (found != object->end() && found->is_binary()) return std::move(found->get_binary());
    }
    return bytes_arg(key);
}

namespace {

// Builds the value as the library's own builder does, except that an array is first
// gathered as bytes for as long as its elements are integers 0..255. A print job is such an
// array; as one JSON node per byte it cost more to build and to free than everything else
// on its way from the page to the printer.
//
// It also keeps count of what the value holds in memory and stops once that passes its
// budget: a text of small values (a long array of numbers above 255, of short strings, an
// object of many keys) would otherwise take many times its own size.
class CallJsonBuilder {
public:
    using json = nlohmann::json;

    CallJsonBuilder(json& root, ByteArrays byte_arrays, std::size_t budget, std::span<CallAttachment> attachments)
        : root_(root), gather_(byte_arrays == ByteArrays::as_binary), budget_(budget), attachments_(attachments) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) {
        // Only an unsigned number is a byte: "-0" stays an integer, as bytes_arg sees it.
        if (!open_.empty() && open_.back().gathering && value <= 255) {
            open_.back().bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return add(value);
    }
    bool number_float(json::number_float_t value, const std::string&) { return add(value); }
    bool string(std::string& value) {
        if (!spend(kStringCost + value.size())) return false;
        return add(std::move(value));
    }
    bool binary(json::binary_t& value) { return add(std::move(value)); }

    bool start_object(std::size_t) {
        open_.push_back({place(json::object()), false, {}, nullptr});
        return !over_budget_;
    }
    bool key(std::string& name) {
        if (!spend(kMemberCost + name.size())) return false;
        slot_ = &(*open_.back().container)[name];  // a repeated key keeps its last value
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Bytes* attached = nullptr;
        if (next_attachment_ < attachments_.size() && attachments_[next_attachment_].array == arrays_)
            attached = &attachments_[next_attachment_++].bytes;
        ++arrays_;
        open_.push_back({place(json::array()), gather_ && !attached, {}, attached});
        return !over_budget_;
    }
    bool end_array() {
        Open& array = open_.back();
        if (array.attached) {
            // The text holds the array empty; its elements are the attachment.
            if (!array.container->empty()) return mismatch();
            if (!attach(*array.container, *array.attached)) return false;
        } else if (array.gathering) {
            *array.container = json::binary(std::move(array.bytes));
        }
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_ = error.what();
        return false;
    }
    const std::string& error() const { return error_; }
    bool over_budget() const { return over_budget_; }
    // An attachment's array held elements in the text.
    bool mismatched() const { return mismatched_; }
    // Whether every attachment found its array.
    bool attached_all() const { return next_attachment_ == attachments_.size(); }

private:
    // What one more value costs in memory, roughly as the library lays it out: a node
    // (with room for an array's growth), a string on the heap, an object's member.
    static constexpr std::size_t kNodeCost = 32;
    static constexpr std::size_t kStringCost = 48;
    static constexpr std::size_t kMemberCost = 96;

    bool spend(std::size_t cost) {
        spent_ += cost;
        if (spent_ > budget_) over_budget_ = true;
        return !over_budget_;
    }

    struct Open {
        json* container;  // stays put: only the innermost open container grows
        bool gathering;   // an array whose elements so far are all bytes, kept in bytes
        Bytes bytes;
        Bytes* attached;  // the array's elements, when they travelled beside the text
    };

    bool mismatch() {
        mismatched_ = true;
        return false;
    }

    // An attachment's bytes as the text would have given them: one binary value, or one
    // number per byte for an array kept as it is.
    bool attach(json& array, Bytes& bytes) {
        if (gather_) {
            array = json::binary(std::move(bytes));
            return true;
        }
        if (!spend(kNodeCost * bytes.size())) return false;
        auto& elements = array.get_ref<json::array_t&>();
        elements.reserve(bytes.size());
        for (std::uint8_t byte : bytes) elements.emplace_back(json::number_unsigned_t(byte));
        bytes = Bytes();
        return true;
    }

    bool add(json value) {
        place(std::move(value));
        return !over_budget_;
    }

    // Where a new value goes: the root, the pending key's slot, or the end of the array.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& top = open_.back();
        if (top.container->is_object()) {
            *slot_ = std::move(value);
            return slot_;
        }
        if (top.gathering) {
            top.gathering = false;
            // Spent before the bytes become nodes: a long run of bytes ended by one other
            // value must not first take its whole cost.
            if (!spend(kNodeCost * top.bytes.size())) {
                top.bytes = Bytes();
                return &sink_;
            }
            top.container->get_ref<json::array_t&>().reserve(top.bytes.size() + 1);
            for (std::uint8_t byte : top.bytes) top.container->push_back(json::number_unsigned_t(byte));
            top.bytes = Bytes();
        }
        if (!spend(kNodeCost)) return &sink_;
        top.container->push_back(std::move(value));
        return &top.container->back();
    }

    json& root_;
    const bool gather_;
    const std::size_t budget_;
    std::size_t spent_ = 0;
    bool over_budget_ = false;
    std::vector<Open> open_;
    json* slot_ = nullptr;
    std::span<CallAttachment> attachments_;
    std::size_t next_attachment_ = 0;
    std::uint64_t arrays_ = 0;  // arrays opened so far
    bool mismatched_ = false;
    json sink_;  // where values go once the budget is spent, until the parse stops
    std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_call_json(std::string_view text, ByteArrays byte_arrays,
                                       std::span<CallAttachment> attachments) {
    // Weighed as the whole text, with the attachments' elements written out.
    std::size_t size = text.size();
    for (const CallAttachment& attachment : attachments) {
        size += byte_array_extra_text(attachment.bytes);
        if (size > kMaxCallJsonBytes) break;
    }
    if (size > kMaxCallJsonBytes) return fail("arguments larger than 64 MiB");
    // The parser itself would accept any depth; bound it before parsing.
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '\0') {
            // The reader takes a NUL for the end of the text: it would accept "{…}\0anything".
            return fail("arguments are not valid JSON: a NUL byte outside a string");
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxCallJsonDepth) return fail("arguments nested deeper than 128 levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    nlohmann::json value;
    CallJsonBuilder builder(value, byte_arrays, std::max(kCallMemoryFactor * size, kCallMemoryFloor), attachments);
    constexpr char kMismatch[] = "arguments do not match the byte arrays sent with them";
    if (!nlohmann::json::sax_parse(text, &builder)) {
        if (builder.over_budget()) return fail("arguments need more than twice their size in memory");
        if (builder.mismatched()) return fail(kMismatch);
        return fail("arguments are not valid JSON: " + builder.error());
    }
    if (!builder.attached_all()) return fail(kMismatch);
    return value;
}

}  // namespace quorvel::shell
