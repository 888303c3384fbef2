// A page-to-native call as the shell hands it over: the command, its arguments, where
// it comes from, and the channel that settles the page's promise exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/acl.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/call_limits.h"

namespace quorvel::shell {

using Bytes = std::vector<std::uint8_t>;

// The arguments: the page's JSON value, or raw bytes when it passed an ArrayBuffer or
// typed array instead. In the arguments of the program's own commands, an array whose
// elements are all integers 0..255 is held as one binary value (see parse_call_json);
// bytes_arg reads both forms alike.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// Settles the page's pending call once; later answers are ignored. If every copy goes
// away unsettled, the call is rejected so that no page waits forever.
class InvokeResolver {
public:
    // ok: the call resolves with the JSON text; otherwise it rejects with it.
    using Settle = std::function<void(bool ok, std::string json)>;

    explicit InvokeResolver(Settle settle);

    void resolve_json(std::string json_text) const;  // a JSON text, e.g. "null"
    void reject(std::string_view message) const;     // sent as a JSON string
    bool settled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CallSource {
    std::string webview;
    std::string window;
    PageOrigin origin;
    FrameRef frame;
};

class Invoke {
public:
    std::string command;
    InvokeBody body;
    CallSource source;
    App app;
    InvokeResolver resolver;
    std::vector<CommandGrant> grants;  // those that admitted the call

    // Decoding by key, with the shell's texts: the whole "invalid args `key` for
    // command `name`: reason" on failure.
    Result<std::string> string_arg(std::string_view key) const;
    Result<Bytes> bytes_arg(std::string_view key) const;  // a JSON array of integers 0..255
    // The same, moving a binary value's bytes out of the arguments rather than copying them.
    Result<Bytes> take_bytes_arg(std::string_view key);
};

// "invalid args `key` for command `name`: reason", the frame of every decoding failure.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Limits on what a page may send as one call's JSON arguments (and kMaxCallJsonBytes).
inline constexpr int kMaxCallJsonDepth = 128;
// What the parsed arguments may hold in memory: twice their text, and never less
// than 1 MiB, so that an ordinary call is never near it.
inline constexpr std::size_t kCallMemoryFactor = 2;
inline constexpr std::size_t kCallMemoryFloor = 1u << 20;

enum class ByteArrays { as_arrays, as_binary };

// A byte array that travelled beside the JSON text: it is the elements of the text's
// array-th array (counting from 0, in the order the arrays open), which the text holds
// empty. Which arrays they are is told only here, never by anything in the text.
struct CallAttachment {
    std::uint64_t array = 0;
    Bytes bytes;
};

// The page's JSON text to a value, refusing what exceeds the limits (size, depth, memory).
// With as_binary, every array whose elements are all integers 0..255 (the empty one too)
// becomes a binary value. The attachments, in the order of their arrays, are moved into the
// value; the limits weigh them as the text they stand for, so that the value and every
// refusal are those of the whole text.
Result<nlohmann::json> parse_call_json(std::string_view text, ByteArrays byte_arrays = ByteArrays::as_arrays,
                                       std::span<CallAttachment> attachments = {});

}  // namespace quorvel::shell
