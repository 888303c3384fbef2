// The shell's own handling of page calls and events, over a backend without an engine.
#include <gtest/gtest.h>

#include <thread>

#include "support/fake_shell.h"

namespace quorvel::shell {
namespace {

using testing::Answer;
using testing::FakeShell;

// Builds a grant that admits local pages in any window whose name matches the glob, with no web
// view patterns; `.value()` makes a glob that fails to compile end the test at setup rather than
// yield an empty grant.
CommandGrant local_grant(const char* window) {
    return CommandGrant{LocalOrigin{}, {url::Glob::compile(window).value()}, {}, std::nullopt};
}

// The origin comes from compile_remote_pattern, so a remote page is admitted only where its URL
// matches the pattern and its window matches the glob.
CommandGrant remote_grant(const char* pattern, const char* window) {
    return CommandGrant{
        compile_remote_pattern(pattern).value(), {url::Glob::compile(window).value()}, {}, std::nullopt};
}

// Local pages of "splashscreen" may call the program's "ping", the event module and one
// command the shell does not implement; the production origin in "main" may call "ping".
std::shared_ptr<const Authority> small_authority() {
    ResolvedGrants grants;
    // "ping" holds two grants, so a local page in "main" is refused: the local grant names
    // "splashscreen" only, and the remote grant needs a remote origin.
    grants.allowed["ping"] = {local_grant("splashscreen"), remote_grant("https://app.quorvel.com/*", "main")};
    for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                            "plugin:window|title"}) {
        // "plugin:window|title" is granted here although the shell does not implement it, which
        // lets GrantedButUnhandledIsNotFound reach the "not found" answer.
        grants.allowed[key] = {local_grant("splashscreen"), local_grant("main")};
    }
    // Names at the bound and beyond it, which no real table has.
    for (std::size_t length : {kMaxCommandNameBytes, kMaxCommandNameBytes + 1})
        grants.allowed[std::string(length, 'n')] = {local_grant("splashscreen")};
    // The manifest table is empty, so every decision rests on these grants alone.
    return std::make_shared<const Authority>(ManifestTable{}, std::move(grants));
}

// Each test gets a fresh shell with the program's windows and the small authority.
struct Calls : ::testing::Test {
    // Because every command that reaches the program hook is recorded here, a test can prove that
    // a refusal came before any handler ran.
    std::vector<std::string> handled;  // what the program's handler saw
    FakeShell shell{testing::program_windows(),
                    Hooks{
                        [](const Webview&, const PageLoadEvent&) {},
                        [this](Invoke call) {
                            // The hook records every command but answers only "ping". Returning
                            // false for any other command makes the shell answer "not found".
                            handled.push_back(call.command);
                            if (call.command != "ping") return false;
                            call.resolver.resolve_json("\"pong\"");
                            return true;
                        },
                        [](App&) { return Outcome{}; },
                    },
                    small_authority()};

    // The windows must exist before any call; the "unknown window" case relies on "other" never
    // being created.
    void SetUp() override { shell.create_windows(); }

    // By default the caller is a local page in "splashscreen" at frame {1, 1}. The window name
    // fills both names of CallSource, and the Answer records how the resolver settled.
    std::shared_ptr<Answer> call(const std::string& command, CallPayload payload, std::string window = "splashscreen",
                                 PageOrigin origin = LocalPage{}, FrameRef frame = {1, 1}) {
        auto answer = std::make_shared<Answer>();
        shell.core->handle_call(command, std::move(payload), CallSource{window, window, std::move(origin), frame},
                                testing::recording_resolver(answer));
        return answer;
    }
};

// The answer's json field holds a JSON-encoded string, so expected refusals are encoded the same
// way before they are compared.
std::string rejection(const char* text) { return nlohmann::json(text).dump(); }

TEST_F(Calls, TheGrantsDecideBeforeAnyHandlerRuns) {
    struct Case {
        const char* name;
        std::string command;
        std::string window;
        PageOrigin origin;
        bool allowed;
    };
    const Case cases[] = {
        {"local splash page", "ping", "splashscreen", LocalPage{}, true},
        {"production page in main", "ping", "main",
         RemotePage{url::Url::parse("https://app.quorvel.com/app#x").value()}, true},
        {"local page in main", "ping", "main", LocalPage{}, false},
        {"remote page in the splash window", "ping", "splashscreen",
         RemotePage{url::Url::parse("https://app.quorvel.com/app").value()}, false},
        {"other origin in main", "ping", "main", RemotePage{url::Url::parse("https://evil.example/app").value()},
         false},
        {"name differing in case", "Ping", "splashscreen", LocalPage{}, false},
        {"name outside the table", "print_document", "splashscreen", LocalPage{}, false},
        {"unknown window", "ping", "other", LocalPage{}, false},
    };
    for (const auto& c : cases) {
        handled.clear();
        auto answer = call(c.command, std::string("{}"), c.window, c.origin);
        ASSERT_TRUE(answer->settled) << c.name;
        if (c.allowed) {
            EXPECT_TRUE(answer->ok) << c.name;
            EXPECT_EQ(handled, std::vector<std::string>{c.command}) << c.name;
        } else {
            EXPECT_FALSE(answer->ok) << c.name;
            // Every refusal, whatever its cause, gives the same words with the requested command
            // quoted.
            EXPECT_EQ(answer->json, nlohmann::json("Command " + c.command + " not allowed by ACL").dump()) << c.name;
            EXPECT_TRUE(handled.empty()) << c.name << ": no handler may run";
        }
    }
}

// A page may send a name of any length. A refusal quotes the start of a long one only, cut
// between characters; beyond the bound a name is refused whatever the grants say.
TEST_F(Calls, LongNamesAreRefusedWithTheirStartQuoted) {
    auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string command;
        std::string text;
    };
    // The quote is cut at 64 bytes. For "a" followed by 40 copies of "é", which is two bytes each,
    // "a" plus 31 of them makes 63 bytes; a 32nd would end at byte 65, so the cut falls before it.
    // A NUL counts as one byte: "a\0b" plus 61 'c' makes 64.
    const Case cases[] = {
        {"64 bytes, quoted whole", std::string(64, 'a'), "Command " + std::string(64, 'a') + " not allowed by ACL"},
        {"65 bytes", std::string(65, 'a'), "Command " + std::string(64, 'a') + "… not allowed by ACL"},
        {"a two-byte character across the cut", "a" + repeated("é", 40),
         "Command a" + repeated("é", 31) + "… not allowed by ACL"},
        {"a NUL at the start", "a\0b"s + std::string(100, 'c'),
         "Command a\0b"s + std::string(61, 'c') + "… not allowed by ACL"},
        {"a granted name's start", "ping" + std::string(1 << 20, ' '),
         "Command ping" + std::string(60, ' ') + "… not allowed by ACL"},
        {"granted, beyond the bound", std::string(kMaxCommandNameBytes + 1, 'n'),
         "Command " + std::string(64, 'n') + "… not allowed by ACL"},
        {"granted, at the bound: not found", std::string(kMaxCommandNameBytes, 'n'),
         "Command " + std::string(64, 'n') + "… not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handled.clear();
        auto answer = call(c.command, std::string("{}"));
        ASSERT_TRUE(answer->settled);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->json, nlohmann::json(c.text).dump());
        // Only the name exactly at the bound passes the grants and reaches the hook, which
        // declines it; the name one byte longer is refused before the table is consulted.
        EXPECT_EQ(handled.size(), c.command.size() == kMaxCommandNameBytes ? 1u : 0u);
    }
}

TEST_F(Calls, GrantedButUnhandledIsNotFound) {
    // The call is granted, but neither the shell nor the program's hook handles it.
    auto answer = call("plugin:window|title", std::string("{}"));
    EXPECT_EQ(answer->json, rejection("Command plugin:window|title not found"));
    EXPECT_TRUE(handled.empty()) << "shell commands do not reach the program's handler";
}

TEST_F(Calls, ArgumentsThatCannotBeReadAreRefusedBeforeTheHandler) {
    // The cases are, in turn: nesting 200 deep against a limit of 128, a truncated object, an
    // unpaired surrogate escape, and the raw byte 0xff, which is not UTF-8.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(200, '[') + std::string(200, ']'),
         "invalid args for command `ping`: arguments nested deeper than 128 levels"},
        {"{\"a\": ", "invalid args for command `ping`: arguments are not valid JSON"},
        {"\"\\ud800\"", "invalid args for command `ping`: arguments are not valid JSON"},
        {"\"\xff\"", "invalid args for command `ping`: arguments are not valid JSON"},
    };
    for (const auto& [body, start] : cases) {
        handled.clear();
        auto answer = call("ping", body);
        ASSERT_FALSE(answer->ok);
        // `rfind(start, 0)` returns 0 only when the message begins with `start`, so any detail
        // after the prefix may vary.
        EXPECT_EQ(nlohmann::json::parse(answer->json).get<std::string>().rfind(start, 0), 0u) << answer->json;
        EXPECT_TRUE(handled.empty());
    }
    // Nesting inside strings is text, not depth.
    EXPECT_TRUE(call("ping", "{\"a\": \"" + std::string(500, '[') + "\"}")->ok);
}

TEST_F(Calls, OversizedArgumentsAreRefused) {
    // The quotes make the body two bytes longer than kMaxCallJsonBytes, the smallest string body
    // over the limit.
    std::string huge = "\"" + std::string(kMaxCallJsonBytes, 'x') + "\"";
    auto answer = call("ping", std::move(huge));
    EXPECT_EQ(answer->json, rejection("invalid args for command `ping`: arguments larger than 64 MiB"));
    EXPECT_TRUE(handled.empty());
}

TEST_F(Calls, BytesBodiesReachTheHandler) {
    // A raw Bytes body passes the grants like a text body and reaches the handler, which answers
    // "pong".
    EXPECT_TRUE(call("ping", Bytes{0, 255})->ok);
    EXPECT_EQ(handled, std::vector<std::string>{"ping"});
}

TEST_F(Calls, ListenersReceiveEventsUntilTheyUnlisten) {
    auto listen = call("plugin:event|listen", std::string(R"({"event":"splash-status","handler":7})"));
    ASSERT_TRUE(listen->ok) << listen->json;
    // The listen answer is the listener id as JSON text, reused verbatim in the expected callback
    // and in the unlisten calls.
    const std::string id = listen->json;
    // Another web view listens to another event.
    ASSERT_TRUE(
        call("plugin:event|listen", std::string(R"({"event":"other","handler":3})"), "main", LocalPage{}, {4, 1})->ok);

    ASSERT_TRUE(shell.app.emit("splash-status", nlohmann::json{{"state", "loading"}}).ok());
    ASSERT_EQ(shell.backend->callbacks.size(), 1u);
    // A callback is written as the window, the frame as "a/b", '#' and the handler number, then
    // the event JSON with its name, listener id and payload.
    EXPECT_EQ(shell.backend->callbacks[0], "splashscreen 1/1 #7 {\"event\":\"splash-status\",\"id\":" + id +
                                               ",\"payload\":{\"state\":\"loading\"}}");

    // Only the listener's own web view may remove it.
    ASSERT_TRUE(call("plugin:event|unlisten", std::string(R"({"event":"splash-status","eventId":)" + id + "}"), "main",
                     LocalPage{}, {4, 1})
                    ->ok);
    (void)shell.app.emit("splash-status", nullptr);
    // The unlisten from "main" reports success but removes nothing, so the second emit is still
    // delivered.
    EXPECT_EQ(shell.backend->callbacks.size(), 2u);

    ASSERT_TRUE(call("plugin:event|unlisten", std::string(R"({"event":"splash-status","eventId":)" + id + "}"))->ok);
    (void)shell.app.emit("splash-status", nullptr);
    // From the owning web view the unlisten takes effect, and the third emit reaches no one.
    EXPECT_EQ(shell.backend->callbacks.size(), 2u);
}

TEST_F(Calls, PagesEmitToAllOrToOneWebView) {
    call("plugin:event|listen", std::string(R"({"event":"tick","handler":1})"));
    call("plugin:event|listen", std::string(R"({"event":"tick","handler":2})"), "main", LocalPage{}, {9, 3});
    ASSERT_TRUE(call("plugin:event|emit", std::string(R"({"event":"tick","payload":[1]})"))->ok);
    // The plain emit reaches both listeners, one in each window.
    EXPECT_EQ(shell.backend->callbacks.size(), 2u);
    ASSERT_TRUE(call("plugin:event|emit_to", std::string(R"({"target":"main","event":"tick"})"))->ok);
    ASSERT_EQ(shell.backend->callbacks.size(), 3u);
    // emit_to "main" reaches only the listener registered from main at frame 9/3 with handler 2.
    EXPECT_EQ(shell.backend->callbacks[2].substr(0, 12), "main 9/3 #2 ");
    // An event name holding a space is refused before it reaches any listener, and the refusal
    // names the `event` argument.
    EXPECT_EQ(call("plugin:event|emit", std::string(R"({"event":"no spaces"})"))->json,
              rejection("invalid args `event` for command `plugin:event|emit`: event names may only hold letters, "
                        "digits, '-', '/', ':' and '_'"));
}

TEST_F(Calls, ADocumentThatWentAwayTakesItsListenersWithIt) {
    call("plugin:event|listen", std::string(R"({"event":"tick","handler":1})"), "splashscreen", LocalPage{}, {1, 1});
    call("plugin:event|listen", std::string(R"({"event":"tick","handler":2})"), "splashscreen", LocalPage{}, {2, 5});
    // After the replacement, the listener registered at {1, 1} is dropped, while the one at {2, 5}
    // keeps receiving.
    shell.core->document_replaced("splashscreen", FrameRef{1, 2});
    (void)shell.app.emit("tick", 1);
    ASSERT_EQ(shell.backend->callbacks.size(), 1u);
    EXPECT_EQ(shell.backend->callbacks[0].substr(0, 20), "splashscreen 2/5 #2 ");

    // A frame removed from its page: nothing more goes to it, in this web view only.
    call("plugin:event|listen", std::string(R"({"event":"tick","handler":3})"), "main", LocalPage{}, {2, 5});
    // Frame 2 is removed in "splashscreen" only; the listener that "main" registered with the same
    // frame numbers keeps receiving.
    shell.core->frame_gone("splashscreen", 2);
    (void)shell.app.emit("tick", 2);
    ASSERT_EQ(shell.backend->callbacks.size(), 2u);
    EXPECT_EQ(shell.backend->callbacks[1].substr(0, 12), "main 2/5 #3 ");
}

TEST(Resolver, SettlesOnceAndNeverLeavesAPageWaiting) {
    auto answer = std::make_shared<Answer>();
    {
        auto resolver = testing::recording_resolver(answer);
        resolver.resolve_json("1");
        // The first settlement wins: the later reject neither changes the recorded answer nor
        // fails.
        resolver.reject("late");
        EXPECT_EQ(answer->json, "1");
    }
    auto dropped = std::make_shared<Answer>();
    { auto resolver = testing::recording_resolver(dropped); }
    // A resolver destroyed unsettled rejects the call itself, so the page is never left waiting.
    EXPECT_TRUE(dropped->settled);
    EXPECT_FALSE(dropped->ok);
    EXPECT_EQ(dropped->json, rejection("the call ended without an answer"));
}

TEST(AppHandle, WindowOperationsActAtOnceOnTheMainThreadAndQueueOtherwise) {
    FakeShell shell;
    shell.create_windows();
    auto main = shell.app.get_window("main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->show().ok());
    ASSERT_TRUE(main->set_focus().ok());
    ASSERT_TRUE(main->navigate(url::Url::parse("https://app.quorvel.com/app").value()).ok());
    // Called on the main thread, show, focus and navigate reach the backend at once, giving three
    // log entries.
    EXPECT_EQ(shell.backend->log.size(), 3u);

    ASSERT_TRUE(main->close().ok());
    // Close is queued even on the main thread and runs only when the backend loop drains its
    // posts.
    EXPECT_EQ(shell.backend->log.size(), 3u) << "close waits for the loop";
    std::thread([&] { (void)shell.app.get_window("splashscreen")->show(); }).join();
    EXPECT_EQ(shell.backend->log.size(), 3u) << "other threads queue";
    // Draining runs the posted tasks in the order they were posted: the close, then the show from
    // the other thread.
    shell.backend->run_posted();
    EXPECT_EQ(shell.backend->log,
              (std::vector<std::string>{"show main", "focus main", "navigate main https://app.quorvel.com/app",
                                        "close main", "show splashscreen"}));
    EXPECT_FALSE(shell.app.get_window("main"));
    // A handle kept from before the close stays usable, but its operations now fail with "window
    // not found".
    EXPECT_EQ(main->show().error(), "window not found");

    bool ran = false;
    (void)shell.app.run_on_main_thread([&] { ran = true; });
    // Posted from the main thread, the task runs before run_on_main_thread returns.
    EXPECT_TRUE(ran) << "posted from the main thread, a task runs within the post";
}

TEST(AppHandle, ASecondInsertOfATypeKeepsTheFirst) {
    FakeShell shell;
    EXPECT_TRUE(shell.app.manage<int>(1));
    // A second manage of the same type returns false and leaves the first value in place.
    EXPECT_FALSE(shell.app.manage<int>(2));
    EXPECT_EQ(*shell.app.try_state<int>(), 1);
    // A type that was never managed gives a null pointer rather than an error.
    EXPECT_EQ(shell.app.try_state<double>(), nullptr);
}

}  // namespace
}  // namespace quorvel::shell
