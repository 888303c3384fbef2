// What a page asks of the engine beyond page calls, in the real program: the windows it
// opens, its print requests and its script dialogs, and the shell's own pages at an
// address no asset has.
#include <gtest/gtest.h>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using printing::testing::Endpoint;
using printing::testing::LoopbackPrinter;

constexpr std::uint16_t kOrigin = 28150;  // the test build's production origin
constexpr std::uint16_t kPrinter = 28151;

// The page tries to open a window while it loads, which no user asked for. Its button
// opens a page of another origin; a click elsewhere writes a blank window, as the front
// end does for the HTML form of a test print.
const char* kApplication = R"html(<!DOCTYPE html><meta charset="utf-8"><title>Quorvel app</title>
<button id="open" onclick="window.opened = window.open('http://localhost:28150/app/receipt.html')">open</button>
<button id="write" onclick="const w = window.open('', '_blank');
  w.document.write('<!DOCTYPE html><title>Reçu de test</title><p>receipt</p>'); w.document.close()">write</button>
<script>window.openedOnLoad = window.open('/app/receipt.html') !== null;</script>)html";

const char* kReceipt = R"(<!DOCTYPE html><meta charset="utf-8"><title>Reçu de test</title><p>receipt</p>)";

class Pages : public ::testing::Test {
protected:
    Pages() {
        server_.route("/app", Response{200, "text/html", kApplication});
        server_.route("/app/receipt.html", Response{200, "text/html", kReceipt});
    }

    void SetUp() override { ASSERT_TRUE(program_->application_shown(60s)) << program_->error_output(); }

    json probe_value(const std::string& op) { return program_->probe({{"op", op}}).value("value", json()); }
    json popups() { return probe_value("popups"); }

    // Opens a window from a click of one of the page's buttons, or from a page without
    // them; the new window's label.
    std::string open_popup(const std::string& from = "main", const std::string& button = "open") {
        const std::size_t before = popups().size();
        EXPECT_EQ(program_->eval(from, "const b = document.getElementById('" + button + "');"
                                       " if (b) b.click(); else window.open('/app/receipt.html'); return true"),
                  true);
        json now;
        wait_until(
            [&] {
                now = popups();
                return now.size() > before && now.back().value("mapped", false) &&
                       now.back().value("title", "") == "Reçu de test";
            },
            20s);
        EXPECT_EQ(now.size(), before + 1) << now.dump();
        return now.empty() ? std::string() : now.back().value("label", "");
    }

    HttpServer server_{kOrigin};
    std::unique_ptr<Program> program_ = std::make_unique<Program>("quorvel-e2e-" + std::to_string(kOrigin));
};

TEST_F(Pages, AWindowOpenedByAPageIsAPlainWindowWhoseCallsAreRefused) {
    // Without a user's gesture the engine opens nothing.
    EXPECT_EQ(program_->eval("main", "return window.openedOnLoad"), false);
    EXPECT_EQ(popups(), json::array());

    LoopbackPrinter printer(LoopbackPrinter::Peer::reads_all, Endpoint::loopback_v4(kPrinter));
    ASSERT_TRUE(printer.ok());
    for (const char* button : {"open", "write"}) {
        SCOPED_TRACE(button);
        const std::string popup = open_popup("main", button);
        ASSERT_FALSE(popup.empty());
        auto x_window = window_with_role(program_->pid(), popup);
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
    EXPECT_EQ(program_->live_windows(), json{"main"});

    // The window follows its page's title.
    (void)program_->eval("popup-1", "document.title = 'Reçu n° 2'; return true");
    EXPECT_TRUE(wait_until([&] { return popups().at(0).value("title", "") == "Reçu n° 2"; }, 10s)) << popups();
}

TEST_F(Pages, AWindowOpenedByAPageClosesByItsPageOrItsUser) {
    const std::string by_page = open_popup();
    ASSERT_FALSE(by_page.empty());
    (void)program_->eval(by_page, "setTimeout(() => window.close(), 0); return true");
    EXPECT_TRUE(wait_until([&] { return popups() == json::array(); }, 10s)) << popups();

    const std::string by_user = open_popup();
    ASSERT_FALSE(by_user.empty());
    EXPECT_TRUE(program_->probe({{"op", "close"}, {"window", by_user}}).value("ok", false));
    EXPECT_TRUE(wait_until([&] { return popups() == json::array(); }, 10s)) << popups();

    // The application goes on.
    EXPECT_FALSE(program_->wait_exit(1s));
    EXPECT_EQ(program_->live_windows(), json{"main"});
    EXPECT_EQ(program_->eval("main", "return document.title"), "Quorvel app");
}

TEST_F(Pages, TheProgramStillEndsWithTheMainWindow) {
    const std::string first = open_popup();
    ASSERT_FALSE(first.empty());
    // One opened from the opened window belongs to the main window too.
    const std::string second = open_popup(first);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(program_->probe({{"op", "close"}, {"window", "main"}}).value("ok", false));
    EXPECT_EQ(program_->wait_exit(20s), 0);
}

TEST_F(Pages, PrintRequestsOfEveryWindowReachTheEngine) {
    const std::string popup = open_popup();
    ASSERT_FALSE(popup.empty());
    EXPECT_EQ(program_->eval("main", "window.print(); return 'after'"), "after");
    EXPECT_EQ(program_->eval(popup, "window.print(); return 'after'"), "after");
    const json prints = probe_value("prints");
    ASSERT_EQ(prints.size(), 2u) << prints;
    EXPECT_EQ(prints[0], json({{"window", "main"}, {"uri", "http://127.0.0.1:28150/app"}}));
    EXPECT_EQ(prints[1], json({{"window", popup}, {"uri", "http://localhost:28150/app/receipt.html"}}));
}

TEST_F(Pages, ScriptDialogsAreShownAndAnswered) {
    struct Case {
        json answers;
        std::string call;
        json result;
        json record;
    };
    const Case cases[] = {
        {json::object(), "alert('Impression envoyée')", nullptr, {{"type", "alert"}, {"message", "Impression envoyée"}}},
        {{{"confirm", true}}, "confirm('Continuer ?')", true, {{"type", "confirm"}, {"message", "Continuer ?"}}},
        {{{"confirm", false}}, "confirm('Continuer ?')", false, {{"type", "confirm"}, {"message", "Continuer ?"}}},
        {{{"prompt", "2"}},
         "prompt('Choisissez une imprimante :\\n\\n1. A (local)', '1')",
         "2",
         {{"type", "prompt"}, {"message", "Choisissez une imprimante :\n\n1. A (local)"}, {"default", "1"}}},
        {{{"prompt", nullptr}}, "prompt('Nom ?')", nullptr, {{"type", "prompt"}, {"message", "Nom ?"}, {"default", ""}}},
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

}  // namespace
}  // namespace quorvel::e2e
