// What a page asks of the engine beyond page calls, in the real program: the windows it
// opens, its print requests and its script dialogs, and the shell's own pages at an
// address no asset has.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using printing::testing::LoopbackPrinter;

// The page tries to open a window while it loads, which no user asked for. Its button
// opens a page of another origin (the same server by another name); a click elsewhere
// writes a blank window, as the front end does for the HTML form of a test print.
std::string application(const std::string& other_origin) {
    return R"html(<!DOCTYPE html><meta charset="utf-8"><title>Quorvel app</title>
<button id="open" onclick="window.opened = window.open(')html" +
           other_origin + R"html(/app/receipt.html')">open</button>
<button id="write" onclick="const w = window.open('', '_blank');
  w.document.write('<!DOCTYPE html><title>Reçu de test</title><p>receipt</p>'); w.document.close()">write</button>
<script>window.openedOnLoad = window.open('/app/receipt.html') !== null;</script>)html";
}

const char* kReceipt = R"(<!DOCTYPE html><meta charset="utf-8"><title>Reçu de test</title><p>receipt</p>)";

class Pages : public ::testing::Test {
protected:
    Pages() {
        server_.route("/app", Response{200, "text/html", application(server_.origin("localhost"))});
        server_.route("/app/receipt.html", Response{200, "text/html", kReceipt});
    }

    void SetUp() override { ASSERT_TRUE(program_->application_shown()); }

    json probe_value(const std::string& op) { return program_->probe({{"op", op}}).value("value", json()); }
    json popups() { return probe_value("popups"); }

    // Opens a window from a click of one of the page's buttons, or from a page without
    // them; the new window's label.
    // real: the user's pointer clicks, rather than the page's own click().
    std::string open_popup(const std::string& from = "main", const std::string& button = "open", bool real = false) {
        const std::size_t before = popups().size();
        if (real)
            EXPECT_TRUE(click(from, "#" + button));
        else
            EXPECT_EQ(program_->eval(from, "const b = document.getElementById('" + button +
                                               "');"
                                               " if (b) b.click(); else window.open('/app/receipt.html'); return true"),
                      true);
        json now;
        wait_until(
            [&] {
                now = popups();
                return now.size() > before && now.back().value("mapped", false) &&
                       now.back().value("title", "") == "Reçu de test";
            },
            bounds().page);
        EXPECT_EQ(now.size(), before + 1) << now.dump();
        return now.empty() ? std::string() : now.back().value("label", "");
    }

    // A click of the mouse on the middle of an element, as the X server delivers it.
    bool click(const std::string& window, const std::string& selector) {
        // Looked for until found: a search of the display's windows fails as a whole when a
        // window of a test running beside goes away meanwhile.
        std::optional<XWindow> x_window;
        wait_until(
            [&] {
                x_window = window_with_role(program_->pid(), window);
                return x_window.has_value();
            },
            bounds().page);
        const json at =
            program_->eval(window, "const r = document.querySelector(" + json(selector).dump() +
                                       ").getBoundingClientRect();"
                                       " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]");
        if (!x_window || !at.is_array()) return false;
        const std::string x = std::to_string(x_window->x + at[0].get<int>());
        const std::string y = std::to_string(x_window->y + at[1].get<int>());
        // Raised first: the windows of tests running beside share the display, and the pointer
        // clicks whatever lies on top.
        return std::system(("xdotool windowraise " + std::to_string(x_window->id) + " mousemove --sync " + x + " " + y +
                            " click 1")
                               .c_str()) == 0;
    }

    HttpServer server_;
    std::unique_ptr<Program> program_ = std::make_unique<Program>(server_.origin());
};

TEST_F(Pages, AWindowOpenedByAPageIsAPlainWindowWhoseCallsAreRefused) {
    // Without a user's gesture the engine opens nothing.
    EXPECT_EQ(program_->eval("main", "return window.openedOnLoad"), false);
    EXPECT_EQ(popups(), json::array());

    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    // The probe's evaluations count as the user's gesture, as a real click does.
    for (const auto& [button, real] : {std::pair{"open", true}, std::pair{"write", false}}) {
        SCOPED_TRACE(button);
        const std::string popup = open_popup("main", button, real);
        ASSERT_FALSE(popup.empty());
        // The engine has made the window; the X server maps it a moment later.
        std::optional<XWindow> x_window;
        EXPECT_TRUE(wait_until(
            [&] {
                x_window = window_with_role(program_->pid(), popup);
                return x_window && x_window->mapped;
            },
            bounds().page));
        ASSERT_TRUE(x_window);
        EXPECT_TRUE(x_window->mapped);
        EXPECT_TRUE(x_window->decorated);
        EXPECT_FALSE(x_window->above);
        // Related to its opener.
        EXPECT_EQ(program_->eval(popup, "return window.opener !== null"), true);

        // The shell's objects are there, but no grant names the window.
        for (const char* command : {"print_document", "list_printers", "plugin:window|title", "plugin:event|listen"}) {
            const std::string args =
                std::string(command) == "print_document" ? network_args(printer.address(), "[27, 64]") : "{}";
            EXPECT_EQ(call_from(*program_, popup, command, args),
                      rejected(std::string("Command ") + command + " not allowed by ACL"));
        }
    }
    EXPECT_EQ(printer.connections(), 0);
    // The same page in the main window may print.
    EXPECT_EQ(call_from(*program_, "main", "print_document", network_args(printer.address(), "[27, 64]")),
              resolved(nullptr));
    EXPECT_TRUE(printer.next_job());
    // Not one of the application's windows.
    for (const json& popup : popups()) EXPECT_EQ(popup.value("app_window", true), false) << popup;
    EXPECT_EQ(program_->live_windows(), json{"main"});

    // The window follows its page's title.
    (void)program_->eval("popup-1", "document.title = 'Reçu n° 2'; return true");
    EXPECT_TRUE(wait_until([&] { return popups().at(0).value("title", "") == "Reçu n° 2"; }, bounds().page))
        << popups();
}

TEST_F(Pages, AWindowOpenedByAPageClosesByItsPageOrItsUser) {
    const std::string by_page = open_popup();
    ASSERT_FALSE(by_page.empty());
    (void)program_->eval(by_page, "setTimeout(() => window.close(), 0); return true");
    EXPECT_TRUE(wait_until([&] { return popups() == json::array(); }, bounds().page)) << popups();

    const std::string by_user = open_popup();
    ASSERT_FALSE(by_user.empty());
    EXPECT_TRUE(program_->probe({{"op", "close"}, {"window", by_user}}).value("ok", false));
    EXPECT_TRUE(wait_until([&] { return popups() == json::array(); }, bounds().page)) << popups();

    // The application goes on.
    EXPECT_EQ(program_->live_windows(), json{"main"});
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(program_->eval("main", "return document.title"), "Quorvel app");
}

TEST_F(Pages, TheProgramStillEndsWithTheMainWindow) {
    const std::string first = open_popup();
    ASSERT_FALSE(first.empty());
    // One opened from the opened window belongs to the main window too.
    const std::string second = open_popup(first);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(program_->probe({{"op", "close"}, {"window", "main"}}).value("ok", false));
    EXPECT_EQ(program_->wait_exit(bounds().exit), 0);
}

TEST_F(Pages, PrintRequestsOfEveryWindowReachTheEngine) {
    const std::string popup = open_popup();
    ASSERT_FALSE(popup.empty());
    EXPECT_EQ(program_->eval("main", "window.print(); return 'after'"), "after");
    EXPECT_EQ(program_->eval(popup, "window.print(); return 'after'"), "after");
    const json prints = probe_value("prints");
    ASSERT_EQ(prints.size(), 2u) << prints;
    EXPECT_EQ(prints[0], json({{"window", "main"}, {"uri", server_.origin() + "/app"}}));
    EXPECT_EQ(prints[1], json({{"window", popup}, {"uri", server_.origin("localhost") + "/app/receipt.html"}}));
}

// X windows of the program with exactly this title.
std::vector<unsigned long> windows_titled(pid_t pid, const std::string& title) {
    std::vector<unsigned long> ids;
    for (const XWindow& w : windows_of(pid))
        if (w.title == title) ids.push_back(w.id);
    for (unsigned long id :
         search_windows("--all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$'"))
        ids.push_back(id);
    return ids;
}

// The digest of a file, as a policy names it.
std::string sha256_base64(const std::string& file) {
    std::string out;
    if (FILE* pipe = popen(("openssl dgst -sha256 -binary '" + file + "' | base64 -w0").c_str(), "r")) {
        char buffer[128];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A key as the user presses it, in the window given.
void press(unsigned long window, const std::string& key) {
    const std::string id = std::to_string(window);
    EXPECT_EQ(std::system(("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key).c_str()), 0);
}

// The shipped program lets the engine show its dialogs: the page waits in them until the
// user answers.
TEST_F(Pages, WithoutTheProbesAnswersTheEngineShowsItsDialogs) {
    ASSERT_TRUE(program_->probe({{"op", "print_dialog"}, {"engine", true}}).value("ok", false));
    ASSERT_TRUE(program_->probe({{"op", "dialog_answers"}, {"engine", true}}).value("ok", false));
    // Later than the evaluation's answer, which the page, held in the dialog, could not send.
    const std::string held_for =
        "window.held = []; setTimeout(() => { const start = Date.now(); %CALL%;"
        " window.held.push(Date.now() - start); }, 300); return true";
    auto held_in = [&](const std::string& call) {
        std::string js = held_for;
        js.replace(js.find("%CALL%"), 6, call);
        (void)program_->eval("main", js);
    };

    // The user reads each dialog for a moment before answering it: the page waits as long.
    constexpr auto kUserPause = 1s;
    const std::string held_long_enough = "return window.held.length === 1 && window.held[0] >= " +
                                         std::to_string(std::chrono::milliseconds(kUserPause).count());

    held_in("window.print()");
    std::vector<unsigned long> dialog;
    EXPECT_TRUE(
        wait_until([&] { return !(dialog = windows_titled(program_->pid(), "Print")).empty(); }, bounds().page));
    ASSERT_FALSE(dialog.empty());
    std::this_thread::sleep_for(kUserPause);
    press(dialog.front(), "Escape");
    EXPECT_TRUE(wait_until([&] { return windows_titled(program_->pid(), "Print").empty(); }, bounds().page));
    EXPECT_TRUE(program_->eval_until("main", held_long_enough, true));
    EXPECT_EQ(probe_value("prints").size(), 1u);

    // The engine draws its script dialogs inside the view, as it is told of them.
    held_in("alert('Bonjour')");
    const json alert = json::array({{{"window", "main"}, {"type", "alert"}, {"message", "Bonjour"}}});
    EXPECT_TRUE(wait_until([&] { return probe_value("dialogs") == alert; }, bounds().page));
    std::this_thread::sleep_for(kUserPause);
    std::optional<XWindow> main;
    ASSERT_TRUE(
        wait_until([&] { return (main = window_with_role(program_->pid(), "main")).has_value(); }, bounds().page));
    press(main->id, "Return");
    EXPECT_TRUE(program_->eval_until("main", held_long_enough, true));
    EXPECT_EQ(probe_value("dialogs"), alert);
}

TEST_F(Pages, ScriptDialogsAreShownAndAnswered) {
    struct Case {
        json answers;
        std::string call;
        json result;
        json record;
    };
    const Case cases[] = {
        {json::object(),
         "alert('Impression envoyée')",
         nullptr,
         {{"type", "alert"}, {"message", "Impression envoyée"}}},
        {{{"confirm", true}}, "confirm('Continuer ?')", true, {{"type", "confirm"}, {"message", "Continuer ?"}}},
        {{{"confirm", false}}, "confirm('Continuer ?')", false, {{"type", "confirm"}, {"message", "Continuer ?"}}},
        {{{"prompt", "2"}},
         "prompt('Choisissez une imprimante :\\n\\n1. A (local)', '1')",
         "2",
         {{"type", "prompt"}, {"message", "Choisissez une imprimante :\n\n1. A (local)"}, {"default", "1"}}},
        {{{"prompt", nullptr}},
         "prompt('Nom ?')",
         nullptr,
         {{"type", "prompt"}, {"message", "Nom ?"}, {"default", ""}}},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        json request = c.answers;
        request["op"] = "dialog_answers";
        ASSERT_TRUE(program_->probe(request).value("ok", false));
        EXPECT_EQ(program_->eval("main", "const v = " + c.call + "; return v === undefined ? null : v"), c.result);
        const json dialogs = probe_value("dialogs");
        ASSERT_EQ(dialogs.size(), ++seen);
        json expected = c.record;
        expected["window"] = "main";
        EXPECT_EQ(dialogs.back(), expected);
    }
}

// The shell's own origin answers a path no asset has with the front end's entry page,
// under the policy it serves with its pages; the front end's bundle runs there and draws
// the route of the address.
TEST_F(Pages, AnUnknownPathOfTheShellsOwnOriginGetsTheEntryPage) {
    const std::string address = "quorvel://localhost/app/settings/printing";
    ASSERT_TRUE(program_->probe({{"op", "navigate"}, {"window", "main"}, {"url", address}}).value("ok", false));
    ASSERT_TRUE(program_->eval_until("main", "return location.href", address, bounds().page));
    EXPECT_TRUE(
        program_->eval_until("main", "return document.querySelector('#root > *') !== null", true, bounds().page));
    EXPECT_TRUE(
        program_->eval_until("main", "return document.querySelector('#printer-list') !== null", true, bounds().page));
    EXPECT_EQ(program_->eval("main", "return window.__quorvelProbeViolations || []"), json::array());

    // The policy the page came with, as a refusal reports it: an inline script the shell
    // did not admit does not run, and the bundle is admitted by its digest.
    const json refused = program_->eval("main", R"js(
        const reported = new Promise((resolve) => document.addEventListener('securitypolicyviolation',
            (e) => resolve(e.originalPolicy), {once: true}));
        const forged = document.createElement('script');
        forged.textContent = 'window.forged = true';
        document.head.appendChild(forged);
        const policy = await reported;
        return {forged: window.forged === true, bundle: document.querySelector('script[type="module"]').src,
                scripts: policy.split('; ').find((d) => d.startsWith('script-src ')).split(' ')};)js");
    ASSERT_TRUE(refused.is_object()) << refused;
    EXPECT_EQ(refused["forged"], false);
    const std::string bundle = refused.value("bundle", "");
    ASSERT_TRUE(bundle.starts_with("quorvel://localhost/assets/")) << bundle;
    const std::string source = "'sha256-" + sha256_base64(std::string(QUORVEL_FRONTEND_DIR) + bundle.substr(19)) + "'";
    EXPECT_NE(std::find(refused["scripts"].begin(), refused["scripts"].end(), source), refused["scripts"].end())
        << source << " not in " << refused["scripts"];
}

}  // namespace
}  // namespace quorvel::e2e
