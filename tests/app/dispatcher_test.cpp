/*
 * Drives `dispatch_command` through a FakeShell. Each call is built with `make_call`, a copy of
 * its resolver is kept, and the test records whether the dispatcher claimed the command and what
 * answer it settled. The tests check that the splash commands ignore their arguments, that command
 * names match byte for byte, and that `print_document` rejects bad arguments with a message naming
 * the first bad key in the order connexionType, printerAddress, payload. They also check that
 * `list_printers` answers a fixed list.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include "app/page_load.h"
#include "support/fake_shell.h"

namespace quorvel::app {
namespace {

using testing::Answer;
using testing::FakeShell;
using testing::make_call;

nlohmann::json json(const char* text) { return nlohmann::json::parse(text); }

struct Dispatch {
    bool handled;
    std::shared_ptr<Answer> answer;
    std::optional<shell::InvokeResolver> kept;  // as the shell keeps it, to answer what is not handled
};

Dispatch dispatch(FakeShell& shell, const std::string& command, shell::InvokeBody body) {
    auto answer = std::make_shared<Answer>();
    shell::Invoke call = make_call(shell.app, command, std::move(body), answer);
    // The copy is taken before `call` is moved into `dispatch_command`, so it stays usable
    // afterwards.
    shell::InvokeResolver kept = call.resolver;
    bool handled = dispatch_command(std::move(call));
    return {handled, answer, kept};
}

TEST(Dispatcher, SplashCommandsTakeAnyArguments) {
    // Each splash command runs once per body, including a bytes body, and must succeed with every
    // one of them.
    const std::pair<const char*, shell::InvokeBody> bodies[] = {
        {"no arguments", nlohmann::json()},
        {"empty object", json("{}")},
        {"extra keys", json(R"({"app": 3, "x": [1, 2]})")},
        {"bytes body", shell::Bytes{1, 2, 3}},
    };
    for (const auto& [what, body] : bodies) {
        FakeShell shell;
        shell.create_windows();
        // A record is stored so that `retry_app_load` finds its state; without one, retry fails
        // with "État de chargement indisponible".
        shell.app.manage<PageLoadHandle>(std::make_shared<PageLoadState>("https://app.quorvel.com/app"));

        auto info = dispatch(shell, "get_splash_info", body);
        EXPECT_TRUE(info.handled);
        EXPECT_TRUE(info.answer->ok) << what;
        EXPECT_EQ(info.answer->json, R"({"targetUrl":"https://app.quorvel.com/app"})") << what;

        auto retry = dispatch(shell, "retry_app_load", body);
        EXPECT_TRUE(retry.handled);
        EXPECT_TRUE(retry.answer->ok) << what << ": " << retry.answer->json;
        EXPECT_EQ(retry.answer->json, "null");

        auto close = dispatch(shell, "close_app", body);
        EXPECT_TRUE(close.handled);
        EXPECT_EQ(close.answer->json, "null") << what;
        // `close_app` only posts the exit, so the exit code appears after the posted tasks run.
        shell.backend->run_posted();
        EXPECT_EQ(shell.backend->exit_code, 0) << what;
    }
}

TEST(Dispatcher, NamesMatchExactly) {
    // The rejected names differ from real ones by case, surrounding spaces or one letter, or are
    // names of other commands, which the dispatcher must not claim.
    for (const char* name : {"Close_app", "close_app ", " get_splash_info", "GET_SPLASH_INFO", "print_documents",
                             "list_printer", "", "retry_app_loa", "plugin:event|listen"}) {
        FakeShell shell;
        auto result = dispatch(shell, name, json("{}"));
        EXPECT_FALSE(result.handled) << '"' << name << '"';
        // An unclaimed command leaves its answer unsettled, so the shell can still answer it
        // through the resolver it keeps.
        EXPECT_FALSE(result.answer->settled) << "the shell answers, not the dispatcher";
    }
}

TEST(Dispatcher, PrintArgumentsAreDecodedInKeyOrder) {
    struct Case {
        const char* body;
        const char* rejection;
    };
    // A missing key is reported before the types of later keys, so "{}" and an object holding only
    // the other keys both name connexionType, and an array body counts as missing every key. 1e2
    // is reported as the floating point `100.0` because the JSON parser keeps the exponent form as
    // a double. The last two cases pass decoding and fail on their values: "none" has no printer,
    // and "Network" is unknown because the type is compared with case.
    const Case cases[] = {
        {R"({})",
         "invalid args `connexionType` for command `print_document`: command print_document missing "
         "required key connexionType"},
        {R"({"printerAddress": 5, "payload": "x"})",
         "invalid args `connexionType` for command `print_document`: command print_document missing required key "
         "connexionType"},
        {R"([1, 2])",
         "invalid args `connexionType` for command `print_document`: command print_document missing "
         "required key connexionType"},
        {R"({"connexionType": 1})",
         "invalid args `connexionType` for command `print_document`: invalid type: integer `1`, expected a string"},
        {R"({"connexionType": "none"})",
         "invalid args `printerAddress` for command `print_document`: command "
         "print_document missing required key printerAddress"},
        {R"({"connexionType": "none", "printerAddress": null, "payload": []})",
         "invalid args `printerAddress` for command `print_document`: invalid type: null, expected a string"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": [0, 256]})",
         "invalid args `payload` for command `print_document`: invalid value: integer `256`, expected an integer "
         "from 0 to 255"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": [-1]})",
         "invalid args `payload` for command `print_document`: invalid value: integer `-1`, expected an integer "
         "from 0 to 255"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": [1.5]})",
         "invalid args `payload` for command `print_document`: invalid type: floating point `1.5`, expected an "
         "integer from 0 to 255"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": [1e2]})",
         "invalid args `payload` for command `print_document`: invalid type: floating point `100.0`, expected an "
         "integer from 0 to 255"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": ["1"]})",
         "invalid args `payload` for command `print_document`: invalid type: string \"1\", expected an integer "
         "from 0 to 255"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": [null]})",
         "invalid args `payload` for command `print_document`: invalid type: null, expected an integer from 0 to "
         "255"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": "AAEC"})",
         "invalid args `payload` for command `print_document`: invalid type: string \"AAEC\", expected a sequence "
         "of bytes"},
        {R"({"connexionType": "network", "printerAddress": "127.0.0.1:9", "payload": {"0": 1}})",
         "invalid args `payload` for command `print_document`: invalid type: map, expected a sequence of bytes"},
        {R"({"connexionType": "none", "printerAddress": "", "payload": []})", "No printer configured"},
        {R"({"connexionType": "Network", "printerAddress": "", "payload": [27, 64]})", "Unknown type"},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        auto result = dispatch(shell, "print_document", json(c.body));
        EXPECT_TRUE(result.handled);
        EXPECT_FALSE(result.answer->ok) << c.body;
        // The answer holds the rejection as a JSON string, quotes and escapes included, so the
        // expected text is encoded the same way before comparing.
        EXPECT_EQ(result.answer->json, nlohmann::json(c.rejection).dump()) << c.body;
    }
}

TEST(Dispatcher, PrintWithABytesBodyNamesTheFirstKey) {
    FakeShell shell;
    // With a bytes body there are no keys at all, and the message still names connexionType, the
    // first key in decoding order.
    auto result = dispatch(shell, "print_document", shell::Bytes{0x1B, 0x40});
    EXPECT_EQ(result.answer->json,
              nlohmann::json("invalid args `connexionType` for command `print_document`: command print_document "
                             "expected a value for key connexionType but the IPC call used a bytes payload")
                  .dump());
}

TEST(Dispatcher, PrinterListIsTheSameWhateverTheArguments) {
    // The list does not depend on the arguments: a null body, an empty object and an unknown
    // filter all give the same two printers.
    const char* expected =
        R"json([{"name":"Bluetooth Printer (COM3)","address":"COM3"},{"name":"Network Printer","address":"192.168.1.100:9100"}])json";
    for (const char* body : {"null", "{}", R"({"filter": "usb"})"}) {
        FakeShell shell;
        auto result = dispatch(shell, "list_printers", json(body));
        EXPECT_TRUE(result.handled);
        EXPECT_TRUE(result.answer->ok);
        EXPECT_EQ(result.answer->json, expected) << body;
    }
}

}  // namespace
}  // namespace quorvel::app
