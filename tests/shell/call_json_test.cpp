// The page's arguments with byte arrays held as binary values: the same value, the same
// refusals and the same decoding as with plain arrays, and only for the program's commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_shell.h"

namespace quorvel::shell {
namespace {

using nlohmann::json;

// The value with every binary value turned back into an array of numbers.
json expanded(const json& value) {
    if (value.is_binary()) {
        json array = json::array();
        for (std::uint8_t byte : value.get_binary()) array.push_back(byte);
        return array;
    }
    json out = value;
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) out[i] = expanded(value[i]);
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) out[key] = expanded(member);
    }
    return out;
}

int binaries(const json& value) {
    if (value.is_binary()) return 1;
    int count = 0;
    if (value.is_structured())
        for (const auto& member : value) count += binaries(member);
    return count;
}

json parsed(std::string_view text, ByteArrays form) {
    auto value = parse_call_json(text, form);
    EXPECT_TRUE(value.ok()) << text << ": " << value.error();
    return value.ok() ? value.value() : json();
}

TEST(CallJson, ByteArraysAsBinaryHoldTheSameValue) {
    struct Case {
        const char* text;
        int binaries;
    };
    const Case cases[] = {
        {R"({"payload": [0, 1, 27, 64, 255]})", 1},
        {R"({"payload": []})", 1},
        {R"([1, 2])", 1},
        {R"({"payload": [0, 256]})", 0},
        {R"({"payload": [1, 2, -0]})", 0},  // -0 is a signed integer, not a byte
        {R"({"payload": [1, -1]})", 0},
        {R"({"payload": [1, 2, 3.0]})", 0},
        {R"({"payload": [1, 2, "3"]})", 0},
        {R"({"payload": [1, 2, null, 4]})", 0},
        // An array holding more than bytes keeps its elements in order, whatever came first.
        {R"({"a": [1, 2, {"b": [3]}, 4], "c": {"d": [7, 8]}})", 2},
        {R"({"a": [[1, 2], [3, 300], []]})", 2},
        {R"({"k": [1], "k": [2, 3]})", 1},  // a repeated key keeps its last value
        {R"({"s": "x", "n": null, "t": true, "f": 1.5, "i": -3, "u": 300, "o": {}})", 0},
        {R"(12)", 0},
    };
    for (const Case& c : cases) {
        const json plain = parsed(c.text, ByteArrays::as_arrays);
        const json packed = parsed(c.text, ByteArrays::as_binary);
        EXPECT_EQ(expanded(packed), plain) << c.text;
        EXPECT_EQ(binaries(packed), c.binaries) << c.text;
    }
}

TEST(CallJson, TheSameTextsAreRefusedWithTheSameWords) {
    const std::string deep = std::string(kMaxCallJsonDepth + 1, '[') + std::string(kMaxCallJsonDepth + 1, ']');
    using namespace std::string_literals;
    // A NUL ends the text for the JSON reader: what follows one must not be dropped unread.
    const std::string texts[] = {"",   "{\"payload\": [1, 2",     "[1, ]",  "{\"a\": 1} x", "[01]",      "[1] // note",
                                 deep, "{\"a\": 1}\0{\"b\": 2}"s, "[1]\0"s, "\0"s,          "[\"a\0\"]"s};
    for (const std::string& text : texts) {
        auto plain = parse_call_json(text, ByteArrays::as_arrays);
        auto packed = parse_call_json(text, ByteArrays::as_binary);
        ASSERT_FALSE(plain.ok()) << text;
        ASSERT_FALSE(packed.ok()) << text;
        EXPECT_EQ(packed.error(), plain.error());
    }
}

// A text of n copies of item, comma-separated, between open and close.
std::string repeated(const std::string& open, const std::string& item, std::size_t n, const std::string& close) {
    std::string text = open;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += item;
    }
    return text + close;
}

TEST(CallJson, ArgumentsThatWouldTakeManyTimesTheirSizeInMemoryAreRefused) {
    std::string many_keys = "{";
    for (int i = 0; i < 100000; ++i) many_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    many_keys += "}";
    struct Case {
        const char* what;
        std::string text;
        bool binary_ok, plain_ok;  // accepted as_binary, as_arrays
    };
    const Case cases[] = {
        // A print job is one byte per element once held as binary.
        {"a long byte array", repeated("{\"payload\":[", "255", 1000000, "]}"), true, false},
        {"a long array of numbers above 255", repeated("{\"payload\":[", "256", 500000, "]}"), false, false},
        {"a long array of short strings", repeated("[", "\"a\"", 100000, "]"), false, false},
        {"an object of many keys", many_keys, false, false},
        {"one long string", "{\"s\":\"" + std::string(2000000, 'x') + "\"}", true, true},
        {"an ordinary call", R"({"connexionType":"network","printerAddress":"127.0.0.1:9100","payload":[27,64]})", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (ByteArrays form : {ByteArrays::as_binary, ByteArrays::as_arrays}) {
            auto value = parse_call_json(c.text, form);
            EXPECT_EQ(value.ok(), form == ByteArrays::as_binary ? c.binary_ok : c.plain_ok);
            if (!value.ok()) {
                EXPECT_EQ(value.error(), "arguments need more than twice their size in memory");
            }
        }
    }
}

std::string outcome(const Result<Bytes>& bytes) {
    if (!bytes.ok()) return bytes.error();
    return json(*bytes).dump();
}

std::string outcome(const Result<std::string>& text) { return text.ok() ? "text " + *text : text.error(); }

TEST(CallJson, ArgumentsDecodeAlikeFromEitherForm) {
    for (const char* payload : {"[0, 255]", "[]", "[27, 256]", "[-1]", "[-0]", "[1, 1.5]", "[1, [2]]", "[[]]",
                                "\"AAEC\"", "{\"0\": 1}", "null", "7"}) {
        const std::string text = std::string(R"({"connexionType": )") + payload + R"(, "payload": )" + payload + "}";
        Result<Bytes> bytes[2] = {fail(""), fail("")};
        Result<std::string> strings[2] = {fail(""), fail("")};
        for (int form = 0; form < 2; ++form) {
            Invoke call{"print_document",
                        parsed(text, form ? ByteArrays::as_binary : ByteArrays::as_arrays),
                        {},
                        App(nullptr),
                        InvokeResolver([](bool, std::string) {}),
                        {}};
            bytes[form] = call.bytes_arg("payload");
            strings[form] = call.string_arg("connexionType");
        }
        EXPECT_EQ(outcome(bytes[1]), outcome(bytes[0])) << payload;
        EXPECT_EQ(outcome(strings[1]), outcome(strings[0])) << payload;
    }
}

// The text with every non-empty byte array written empty and sent beside it, as the page
// side sends it. Arrays are numbered in the order they open in the text, which is the order
// the library writes them in.
struct Split {
    std::string text;
    std::vector<CallAttachment> attachments;
};

json emptied(const json& value, std::uint64_t& arrays, std::vector<CallAttachment>& attachments) {
    if (value.is_array()) {
        const std::uint64_t number = arrays++;
        const bool bytes = !value.empty() && std::all_of(value.begin(), value.end(), [](const json& e) {
            return e.is_number_unsigned() && e.get<std::uint64_t>() <= 255;
        });
        if (bytes) {
            attachments.push_back({number, value.get<Bytes>()});
            return json::array();
        }
        json out = json::array();
        for (const json& element : value) out.push_back(emptied(element, arrays, attachments));
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [key, member] : value.items()) out[key] = emptied(member, arrays, attachments);
        return out;
    }
    return value;
}

Split split(const json& value) {
    Split out;
    std::uint64_t arrays = 0;
    out.text = emptied(value, arrays, out.attachments).dump();
    return out;
}

std::string outcome(const Result<json>& value) {
    return value.ok() ? value.value().dump() : "refused: " + value.error();
}

TEST(CallJson, ByteArraysSentBesideTheTextGiveTheValueAndTheRefusalsOfTheWholeText) {
    const auto bytes = [](std::size_t n, std::uint8_t value) { return json(Bytes(n, value)); };
    struct Case {
        const char* what;
        json value;
    };
    const Case cases[] = {
        {"a job", json::parse(R"({"connexionType": "network", "printerAddress": "127.0.0.1:9100",
                                  "payload": [0, 1, 9, 10, 99, 100, 255]})")},
        {"byte arrays among other arrays, at every depth",
         json::parse(R"({"a": [[1, 2], [3, 300], [], [[4]], "x"], "b": {"c": [5], "d": [[6, 7], 1.5]}, "e": [8]})")},
        {"a byte array as the whole arguments", json::parse("[1, 2, 3]")},
        {"strings that look like arrays", json::parse(R"({"s": "[1, 2]", "t": [1, 2], "u": "]["})")},
        // The memory bound: as many bytes as plain arrays cost more than the whole text may;
        // beside 50000 numbers above 255 (32 bytes each as nodes), a byte array lets them
        // through from 300000 elements on, since the whole text then weighs enough.
        {"a long byte array", json{{"payload", bytes(1000000, 255)}}},
        {"a byte array too short to carry many small values",
         json{{"payload", bytes(250000, 7)}, {"more", json(std::vector<int>(50000, 256))}}},
        {"a byte array long enough to carry them",
         json{{"payload", bytes(400000, 7)}, {"more", json(std::vector<int>(50000, 256))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = c.value.dump();
        for (ByteArrays form : {ByteArrays::as_binary, ByteArrays::as_arrays}) {
            Split parts = split(c.value);
            ASSERT_FALSE(parts.attachments.empty());
            EXPECT_EQ(outcome(parse_call_json(parts.text, form, parts.attachments)),
                      outcome(parse_call_json(whole, form)));
        }
    }

    // The size limit: an element takes two to four bytes of text, so these lie on either
    // side of 64 MiB only when counted exactly. The word in front stops the parse at once,
    // once the size has been weighed.
    const std::size_t n = 17000000;
    for (std::uint8_t value : {0, 100}) {
        SCOPED_TRACE(int(value));
        const std::string element = "," + std::to_string(value);
        std::string whole = "stop[" + std::to_string(value);
        whole.reserve(5 + element.size() * n + 1);
        for (std::size_t i = 1; i < n; ++i) whole += element;
        whole += "]";
        std::vector<CallAttachment> attachments{{0, Bytes(n, value)}};
        EXPECT_EQ(outcome(parse_call_json("stop[]", ByteArrays::as_binary, attachments)),
                  outcome(parse_call_json(whole, ByteArrays::as_binary)));
    }
}

TEST(CallJson, ByteArraysThatDoNotMatchTheTextAreRefused) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> arrays;  // where the attachments say they go
    };
    const Case cases[] = {
        {R"({"payload": [1]})", {0}},       // the text holds elements where an attachment goes
        {R"({"payload": []})", {1}},        // no such array
        {R"({"a": [], "b": []})", {1, 0}},  // out of order
        {R"({"a": [], "b": []})", {0, 0}}, {R"({"payload": "[]"})", {0}},  // an array written inside a string is none
    };
    for (const Case& c : cases) {
        for (ByteArrays form : {ByteArrays::as_binary, ByteArrays::as_arrays}) {
            std::vector<CallAttachment> attachments;
            for (std::uint64_t array : c.arrays) attachments.push_back({array, Bytes{27, 64}});
            EXPECT_EQ(outcome(parse_call_json(c.text, form, attachments)),
                      "refused: arguments do not match the byte arrays sent with them")
                << c.text;
        }
    }
}

TEST(CallJson, AByteArraysTextIsWeighedExactly) {
    for (std::size_t n = 0; n < 70; ++n) {
        for (int start : {0, 9, 99, 250}) {
            Bytes bytes(n);
            for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t((start + i * 7) % 256);
            EXPECT_EQ(byte_array_extra_text(bytes), json(bytes).dump().size() - 2) << n << " from " << start;
        }
    }
}

CommandGrant splash_grant() {
    return CommandGrant{LocalOrigin{}, {url::Glob::compile("splashscreen").value()}, {}, {}};
}

TEST(CallJson, OnlyTheProgramsCommandsGetBinaryValues) {
    ResolvedGrants grants;
    for (const char* key : {"take", "plugin:event|listen", "plugin:event|emit"}) grants.allowed[key] = {splash_grant()};
    std::optional<json> seen;
    testing::FakeShell shell{testing::program_windows(),
                             Hooks{
                                 [](const Webview&, const PageLoadEvent&) {},
                                 [&](Invoke call) {
                                     seen = std::get<json>(call.body);
                                     call.resolver.resolve_json(json(*call.bytes_arg("payload")).dump());
                                     return true;
                                 },
                                 [](App&) { return Outcome{}; },
                             },
                             std::make_shared<const Authority>(ManifestTable{}, std::move(grants))};
    shell.create_windows();
    const auto call = [&](const std::string& command, const std::string& text) {
        auto answer = std::make_shared<testing::Answer>();
        shell.core->handle_call(command, text, CallSource{"splashscreen", "splashscreen", LocalPage{}, {1, 1}},
                                testing::recording_resolver(answer));
        return answer;
    };

    EXPECT_EQ(call("take", R"({"payload": [27, 64]})")->json, "[27,64]");
    ASSERT_TRUE(seen);
    EXPECT_TRUE((*seen)["payload"].is_binary());

    // An event's payload goes on to the pages as JSON, so it must stay an array.
    ASSERT_TRUE(call("plugin:event|listen", R"({"event": "tick", "handler": 1})")->ok);
    ASSERT_TRUE(call("plugin:event|emit", R"({"event": "tick", "payload": [1, 2, 3]})")->ok);
    ASSERT_EQ(shell.backend->callbacks.size(), 1u);
    EXPECT_TRUE(shell.backend->callbacks[0].ends_with(R"("payload":[1,2,3]})")) << shell.backend->callbacks[0];
}

}  // namespace
}  // namespace quorvel::shell
