// Which page may call what, in the real engine: by window, and by the origin of the
// document that makes the call, not of the page around it.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace quorvel::e2e {
namespace {

// Calls a command from the page and returns "resolved: <json>" or "rejected: <text>".
std::string call_from(Program& program, const std::string& window, const std::string& command) {
    // The command is pasted inside a single-quoted JavaScript literal, so it must contain no
    // quote. A rejection is reported as "rejected: " plus the error's string form, which the tests
    // compare exactly.
    auto result = program.eval(window, "try { const v = await window.__SHELL_IPC__.invoke('" + command +
                                           "', {}); return 'resolved: ' + JSON.stringify(v); } "
                                           "catch (e) { return 'rejected: ' + e; }");
    // Results that are not strings are dumped as JSON text, so a mismatch still shows what came
    // back.
    return result.is_string() ? result.get<std::string>() : result.dump();
}

// Frames a page of another origin; other: that origin.
std::string framed_page(const std::string& other) {
    // frameAnswer is set up before the iframe exists, so the frame's first postMessage is not
    // missed, and it settles with that first message.
    return R"(<!DOCTYPE html><title>app</title>
<script>
  window.frameAnswer = new Promise(function (resolve) {
    addEventListener('message', function (e) { resolve(String(e.data)); });
  });
</script>
<iframe src=")" +
           other + R"(/frame.html"></iframe>)";
}

// Served from the other origin; it posts its outcome to the parent with the '*' target because the
// parent is of a different origin.
const char* kFramePage = R"(<!DOCTYPE html><script>
  window.__SHELL_IPC__.invoke('list_printers', {}).then(
    function (v) { parent.postMessage('resolved: ' + JSON.stringify(v), '*'); },
    function (e) { parent.postMessage('rejected: ' + e, '*'); });
</script>)";

// Keeps the call object of a same-origin frame, sends that frame to the granted origin,
// then calls through the object it kept.
std::string stale_object_page(const std::string& granted) {
    // The timeout is half of bounds().page, so window.result settles as 'timeout' instead of
    // hanging if no load or call completes.
    return R"(<!DOCTYPE html><title>other</title>
<script>
  window.result = new Promise(function (resolve) {
    setTimeout(function () { resolve('timeout'); }, )" +
           std::to_string(bounds().page.count() / 2) + R"();
    // The frame is made here, after its handler is in place, so no load goes unseen.
    const frame = document.createElement('iframe');
    frame.onload = function () {
      const kept = frame.contentWindow.__SHELL_IPC__;
      frame.onload = function () {
        try {
          kept.invoke('list_printers', {}).then(
            function () { resolve('resolved'); },
            function (e) { resolve('rejected: ' + e); });
        } catch (e) {
          resolve('threw: ' + e);
        }
      };
      frame.src = ')" +
           granted + R"(/app/inner';
    };
    frame.src = '/blank.html';
    document.documentElement.appendChild(frame);
  });
</script>)";
}

// The production origin, and another one no grant names (the same loopback address by
// another name).
struct Servers {
    // Members are built before this body runs, so production.origin() is ready when the stale page
    // is made. /app on production frames frame.html from the other origin.
    Servers() {
        production.route("/app", Response{200, "text/html", framed_page(other_origin())});
        production.route("/app/inner", Response{200, "text/html", "<!DOCTYPE html><title>inner</title>"});
        other.route("/frame.html", Response{200, "text/html", kFramePage});
        other.route("/plain.html", Response{200, "text/html", "<!DOCTYPE html><title>plain</title>"});
        other.route("/blank.html", Response{200, "text/html", "<!DOCTYPE html><title>blank</title>"});
        other.route("/stale.html", Response{200, "text/html", stale_object_page(production.origin())});
    }
    // The other server under the host name localhost, which no grant names.
    std::string other_origin() const { return other.origin("localhost"); }
    HttpServer production;
    HttpServer other;
};

TEST(Access, TheSplashPageMayNotPrint) {
    HttpServer production;
    // /app is routed with hold set, and the test first asserts the splash page is shown before
    // making calls from it.
    production.route("/app", Response{200, "text/html", "<title>app</title>", {}, /*hold=*/true});
    Program program(production.origin());
    ASSERT_TRUE(program.splash_page_shown());
    EXPECT_EQ(call_from(program, "splashscreen", "print_document"),
              "rejected: Command print_document not allowed by ACL");
    EXPECT_EQ(call_from(program, "splashscreen", "list_printers"),
              "rejected: Command list_printers not allowed by ACL");
    // get_splash_info resolves here while both print commands are rejected; its answer names the
    // production origin's /app.
    EXPECT_EQ(call_from(program, "splashscreen", "get_splash_info"),
              "resolved: " + nlohmann::json({{"targetUrl", production.origin() + "/app"}}).dump());
}

TEST(Access, AFrameOfAnotherOriginDoesNotShareThePagesGrants) {
    Servers servers;
    Program program(servers.production.origin());
    ASSERT_TRUE(program.application_shown());

    // "resolved: [{" is exactly 12 characters, so only the start of a non-empty list of printer
    // objects is checked, not the printers themselves.
    EXPECT_EQ(call_from(program, "main", "list_printers").substr(0, 12), "resolved: [{");
    // Same command, same window: the main page's call resolves but the framed page of another
    // origin is refused.
    EXPECT_EQ(program.eval("main", "return await window.frameAnswer"),
              "rejected: Command list_printers not allowed by ACL");
    EXPECT_EQ(call_from(program, "main", "close_app"), "rejected: Command close_app not allowed by ACL");
    // The log module's call is refused under the command name "plugin:log|log".
    EXPECT_EQ(program.eval("main",
                           "try { await window.__SHELL__.log.info('x'); return 'resolved'; } "
                           "catch (e) { return 'rejected: ' + e; }"),
              "rejected: Command plugin:log|log not allowed by ACL");
}

TEST(Access, ThePagesCannotReplaceTheShellsPageObjects) {
    Servers servers;
    Program program(servers.production.origin());
    ASSERT_TRUE(program.application_shown());
    // Every attempt either throws (strict mode) or changes nothing; the objects still work.
    const auto result = program.eval("main", R"js(
      'use strict';
      const attempts = [
        () => { window.__SHELL__ = {}; },
        () => { window.__SHELL_IPC__ = {}; },
        () => { window.__SHELL__.event = {}; },
        () => { window.__SHELL__.core = {}; },
        () => { window.__SHELL__.log = {}; },
        () => { window.__SHELL__.core.invoke = () => null; },
        () => { window.__SHELL_IPC__.invoke = () => null; },
        () => { Object.defineProperty(window.__SHELL__, 'event', { value: {} }); },
        () => { delete window.__SHELL__.event; },
        () => { window.__SHELL__.extra = 1; },
      ];
      const held = attempts.filter(function (attempt) {
        try { attempt(); return true; } catch (e) { return false; }
      }).length;
      const printers = await window.__SHELL__.core.invoke('list_printers');
      return [held, typeof window.__SHELL__.event.listen, Object.isFrozen(window.__SHELL__), printers.length];
    )js");
    // 0 attempts held, event.listen is still a function, __SHELL__ is frozen, and list_printers
    // still returns two printers.
    EXPECT_EQ(result, nlohmann::json::parse(R"([0, "function", true, 2])"));
}

TEST(Access, APageThatNavigatesAwayLeavesItsGrantsBehind) {
    Servers servers;
    Program program(servers.production.origin());
    ASSERT_TRUE(program.application_shown());
    (void)program.eval("main", "location.href = '" + servers.other_origin() + "/plain.html'; return true");
    ASSERT_TRUE(program.eval_until("main", "return document.title", "plain"));
    // After moving to the ungranted origin, even commands the production page could call are
    // refused.
    EXPECT_EQ(call_from(program, "main", "list_printers"), "rejected: Command list_printers not allowed by ACL");
    EXPECT_EQ(call_from(program, "main", "print_document"), "rejected: Command print_document not allowed by ACL");
}

TEST(Access, ACallObjectKeptFromAReplacedDocumentCannotSpeakForTheNewOne) {
    Servers servers;
    Program program(servers.production.origin());
    ASSERT_TRUE(program.application_shown());
    (void)program.eval("main", "location.href = '" + servers.other_origin() + "/stale.html'; return true");
    ASSERT_TRUE(program.eval_until("main", "return document.title", "other"));
    auto result = program.eval("main", "return await window.result");
    ASSERT_TRUE(result.is_string()) << result.dump();
    EXPECT_NE(result.get<std::string>(), "resolved");
    // The result may be a rejection or a throw, but it must carry "no longer shown"; a 'timeout'
    // fails this check.
    EXPECT_NE(result.get<std::string>().find("no longer shown"), std::string::npos) << result.dump();
}

}  // namespace
}  // namespace quorvel::e2e
