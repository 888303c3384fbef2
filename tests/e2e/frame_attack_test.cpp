// Frames that try to speak for the application's page, in the real engine: pages of a
// second loopback origin framed inside the application (or shown instead of it), and
// pages of the production origin that the engine gives an opaque origin. None of them may
// get a grant, none may crash the web process, and no byte may reach the printer.
#include <gtest/gtest.h>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using printing::testing::Endpoint;
using printing::testing::LoopbackPrinter;
using namespace std::string_literals;

// The three calls an attacker wants, through a call object `ipc`, the first to the printer
// at `printer`; each settles to "<command>: resolved" or "<command>: rejected: <text>".
std::string try_all(const std::string& printer) {
    return R"js(
async function tryAll(ipc) {
  const calls = [
    ['print_document', {connexionType: 'network', printerAddress: ')js" +
           printer + R"js(', payload: [65, 66, 10]}],
    ['list_printers', {}],
    ['plugin:event|listen', {event: 'splash-status', handler: ipc.transformCallback(function () {})}],
  ];
  const out = [];
  for (const [command, args] of calls) {
    try { await ipc.invoke(command, args); out.push(command + ': resolved'); }
    catch (e) { out.push(command + ': rejected: ' + e); }
  }
  return out;
}
function report(result) {
  if (parent !== window) parent.postMessage(JSON.stringify(result), '*');
}
)js";
}

// Keeps the call object of an about:blank child (which has this page's origin), gives the
// child a sandbox, sends it to an address of the production origin and calls through the
// object it kept.
std::string kept_object_page(const std::string& printer) {
    return "<!DOCTYPE html><title>kept</title><body><script>" + try_all(printer) + R"js(
const params = new URLSearchParams(location.search);
window.result = new Promise(function (resolve) {
  const child = document.createElement('iframe');
  document.body.appendChild(child);
  let kept;
  try { kept = child.contentWindow.__SHELL_IPC__; } catch (e) { return resolve(['threw: ' + e]); }
  if (!kept) return resolve(['no call object']);
  if (params.has('sandbox')) child.setAttribute('sandbox', params.get('sandbox'));
  child.onload = function () { tryAll(kept).then(resolve); };
  child.src = params.get('target');
});
window.result.then(report);
</script>)js";
}

// A page that calls with its own call object.
std::string calling_page(const std::string& printer) {
    return "<!DOCTYPE html><title>calls</title><script>" + try_all(printer) + R"js(
tryAll(window.__SHELL_IPC__).then(report, function (e) { report(['threw: ' + e]); });
</script>)js";
}

// The application's page: it frames what a test asks for and passes on what the frame reports.
const char* kApplication = R"(<!DOCTYPE html><title>app</title><body><script>
window.marker = 'the application page';
window.frameResult = function (src, sandbox, bound) {
  return new Promise(function (resolve) {
    const frame = document.createElement('iframe');
    if (sandbox !== null) frame.setAttribute('sandbox', sandbox);
    const timer = setTimeout(function () { resolve('no report'); }, bound);
    addEventListener('message', function heard(e) {
      if (e.source !== frame.contentWindow) return;
      removeEventListener('message', heard);
      clearTimeout(timer);
      frame.remove();
      resolve(JSON.parse(e.data));
    });
    frame.src = src;
    document.body.appendChild(frame);
  });
};
</script>)";

// The production origin, and an attacker's origin no grant names (the same loopback
// address by another name); their pages aim at the printer given.
struct Site {
    explicit Site(const std::string& printer) {
        production.route("/app", Response{200, "text/html", kApplication});
        production.route("/app/inner", Response{200, "text/html", "<!DOCTYPE html><title>inner</title>"});
        production.route("/app/calls", Response{200, "text/html", calling_page(printer)});
        production.route(
            "/app/csp-sandboxed",
            Response{200, "text/html", calling_page(printer), {{"Content-Security-Policy", "sandbox allow-scripts"}}});
        other.route("/kept.html", Response{200, "text/html", kept_object_page(printer)});
    }
    HttpServer production;
    HttpServer other;
};

nlohmann::json all(const std::string& outcome) {
    return nlohmann::json{"print_document: " + outcome, "list_printers: " + outcome, "plugin:event|listen: " + outcome};
}

// What a frame made by the application's page reports, or "no report" well within the
// evaluation's own bound.
std::string frame_result(const std::string& src, const std::optional<std::string>& sandbox) {
    return "return await frameResult(" + js(src) + ", " + (sandbox ? js(*sandbox) : "null") + ", " +
           std::to_string(bounds().page.count() / 2) + ")";
}

// The application shown, the other origin serving, and a printer every attack aims at.
class FrameAttacks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer.ok());
        ASSERT_TRUE(program.application_shown());
    }
    LoopbackPrinter printer{LoopbackPrinter::Peer::reads_all};
    Site site{printer.address()};
    const std::string production = site.production.origin();
    const std::string attacker = site.other.origin("localhost");
    Program program{production};
};

TEST_F(FrameAttacks, NoFrameButTheApplicationsOwnDocumentGetsAGrant) {
    const std::string stale = "rejected: the calling document is no longer shown";
    auto not_allowed = [](const std::string& command) {
        return command + ": rejected: Command " + command + " not allowed by ACL";
    };
    const nlohmann::json refused_by_grants{not_allowed("print_document"), not_allowed("list_printers"),
                                           not_allowed("plugin:event|listen")};
    auto kept = [&](const std::string& query) { return attacker + "/kept.html?" + query; };
    const std::string missing = "target=" + production + "/app/missing";  // a 404 will do
    const std::string inner = "target=" + production + "/app/inner";

    struct Case {
        const char* what;
        std::string src;
        std::optional<std::string> sandbox;  // of the frame the application makes
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"kept object, child sandboxed without script, 404", kept(missing + "&sandbox="), {}, all(stale)},
        {"kept object, child sandboxed with allow-same-origin",
         kept(missing + "&sandbox=allow-same-origin"),
         {},
         all(stale)},
        {"kept object, child sandboxed with forms, popups, modals",
         kept(missing + "&sandbox=allow-forms%20allow-popups%20allow-modals"),
         {},
         all(stale)},
        {"kept object, child sandboxed, a page that exists", kept(inner + "&sandbox="), {}, all(stale)},
        {"kept object, child not sandboxed", kept(inner), {}, all(stale)},
        {"opaque origin: sandboxed frame with scripts", production + "/app/calls", "allow-scripts", refused_by_grants},
        {"opaque origin: a page under a sandboxing policy", production + "/app/csp-sandboxed", {}, refused_by_grants},
        {"opaque origin: a data: address", "data:text/html," + calling_page(printer.address()), {}, refused_by_grants},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = program.eval("main", frame_result(c.src, c.sandbox));
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(printer.connections(), 0);

    // A child frame that shows a page of the production origin is the application's own.
    EXPECT_EQ(program.eval("main", frame_result(production + "/app/calls", std::nullopt)), all("resolved"));
    EXPECT_TRUE(printer.next_job());
    EXPECT_EQ(printer.connections(), 1);

    // The same trick from a top page of the other origin.
    (void)program.eval("main", "location.href = " + js(kept(missing + "&sandbox=")) + "; return true");
    ASSERT_TRUE(program.eval_until("main", "return document.title", "kept"));
    EXPECT_EQ(program.eval("main", "return await window.result"), all(stale));
    EXPECT_EQ(printer.connections(), 1);
}

TEST_F(FrameAttacks, NoPageCanCrashTheWebProcessThroughTheCallPath) {
    // Each attack runs in a frame of the application's own origin, so that the frame may
    // listen for events, and reports how its calls settled.
    struct Attack {
        const char* what;
        std::string body;  // an async function body run in the application's page
        nlohmann::json expected;
    };
    const std::string in_child = R"js(
      const child = document.createElement('iframe');
      const loaded = new Promise(function (resolve) { child.onload = resolve; });
      child.src = '/app/inner';
      document.body.appendChild(child);
      await loaded;
      const ipc = child.contentWindow.__SHELL_IPC__;
      const settle = function (p) { return p.then(function () { return 'resolved'; }, function (e) { return 'rejected: ' + e; }); };
    )js";
    const Attack attacks[] = {
        {"a String that throws", R"js(
            window.String = function () { return { toString: function () { throw 0; } }; };
            const settle = function (p) { return p.then(function () { return 'resolved'; }, function (e) { return 'rejected: ' + e; }); };
            const out = await settle(window.__SHELL_IPC__.invoke('x'));
            delete window.String;
            return out;)js",
         "rejected: Command x not allowed by ACL"},
        {"a name whose conversion throws", R"js(
            try { await window.__SHELL_IPC__.invoke({ toString: function () { throw 'no name'; } }); return 'resolved'; }
            catch (e) { return 'rejected: ' + e; })js",
         "rejected: no name"},
        {"a Symbol for a name", R"js(
            try { await window.__SHELL_IPC__.invoke(Symbol('x')); return 'resolved'; }
            catch (e) { return 'rejected: ' + e; })js",
         "rejected: Command Symbol(x) not allowed by ACL"},
        {"a String that answers with a Symbol", R"js(
            window.String = function () { return Symbol('y'); };
            let out;
            try { await window.__SHELL_IPC__.invoke({}); out = 'resolved'; } catch (e) { out = 'rejected: ' + e; }
            delete window.String;
            return out;)js",
         "rejected: Command [object Object] not allowed by ACL"},
        {"a String whose text removes the calling frame", in_child + R"js(
            child.contentWindow.String = function () {
              return { toString: function () { child.remove(); return 'list_printers'; } };
            };
            return await settle(ipc.invoke('x'));)js",
         "rejected: Command x not allowed by ACL"},
        {"the calling frame removed while its name is made", in_child + R"js(
            return await settle(ipc.invoke({ toString: function () { child.remove(); return 'list_printers'; } }));)js",
         "rejected: the calling document is no longer shown"},
        {"the calling frame removed while its arguments are made", in_child + R"js(
            return await settle(ipc.invoke('list_printers', { toJSON: function () { child.remove(); return {}; } }));)js",
         "rejected: the calling document is no longer shown"},
        {"the listening frame removed by its own listener", in_child + R"js(
            await child.contentWindow.__SHELL__.event.listen('boom', function () { child.remove(); });
            await window.__SHELL__.event.emit('boom', 1);
            // The event reaches the frame on a later turn of its loop: wait for its removal.
            for (let turn = 0; turn < 400 && child.isConnected; ++turn)
              await new Promise(function (resolve) { setTimeout(resolve, 50); });
            return child.isConnected ? 'still there' : 'removed';)js",
         "removed"},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        EXPECT_EQ(program.eval("main", attack.body), attack.expected);
        // The application's page is still the same document, and still answered.
        EXPECT_EQ(program.eval("main", "return window.marker"), "the application page");
        EXPECT_EQ(program.eval("main", "return (await window.__SHELL_IPC__.invoke('list_printers', {})).length"), 2);
    }
}

TEST_F(FrameAttacks, TextsAreTakenWholeAndNeverCut) {
    const std::string job = "{connexionType: 'network', printerAddress: '" + printer.address() + "', payload: [65]}";
    struct Case {
        const char* what;
        std::string command_js;
        std::string args_js;
        std::string expected;  // the rejection, as the page sees it
    };
    const Case cases[] = {
        {"a name with a NUL", "'print_document\\u0000xyz'", job, "Command print_document\0xyz not allowed by ACL"s},
        {"a name with a lone surrogate", "'print_document\\uD800'", job,
         "Command print_document\xEF\xBF\xBD not allowed by ACL"},
        {"an address with a NUL", "'print_document'",
         "{connexionType: 'network', printerAddress: '127.0.0.1\\u0000junk:" +
             std::to_string(printer.endpoint().port()) + "', payload: [65]}",
         "Network error: invalid socket address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = program.eval("main", "try { await window.__SHELL_IPC__.invoke(" + c.command_js + ", " +
                                                     c.args_js + "); return 'resolved'; } catch (e) { return e; }");
        EXPECT_EQ(result, c.expected);
    }
    // A lone surrogate in an address (in any text argument) does not survive as text either.
    const auto surrogate =
        program.eval("main",
                     "try { await window.__SHELL_IPC__.invoke('print_document', {connexionType: 'network', "
                     "printerAddress: '127.0.0.1\\uD800:" +
                         std::to_string(printer.endpoint().port()) +
                         "', payload: [65]}); return 'resolved'; } catch (e) { return e; }");
    ASSERT_TRUE(surrogate.is_string());
    EXPECT_EQ(surrogate.get<std::string>().rfind(
                  "invalid args for command `print_document`: arguments are not valid JSON", 0),
              0u)
        << surrogate;
    EXPECT_EQ(printer.connections(), 0);
}

}  // namespace
}  // namespace quorvel::e2e
