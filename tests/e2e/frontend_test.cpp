// The front end as a shop runs it: the committed build served at the test build's
// production origin, in the real program, printing to printers on the loopback interface.
// The pages are driven only through their stable hooks (ids, data attributes, the six
// local-storage keys) and the reports they show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using printing::testing::Endpoint;
using printing::testing::LoopbackPrinter;

using Bytes = std::vector<std::uint8_t>;

// Sets a form control as the user's input does, with the events the page listens to.
const char* kFormHelpers = R"js(
  const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
  const set = async (element, value) => {
    const type = element instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
    Object.getOwnPropertyDescriptor(type.prototype, 'value').set.call(element, value);
    element.dispatchEvent(new Event('input', {bubbles: true}));
    element.dispatchEvent(new Event('change', {bubbles: true}));
    await settle();
  };
  const check = async (element, checked) => {
    if (element.checked !== checked) element.click();
    await settle();
  };
)js";

class FrontEnd {
public:
    // The front end at a server of its own, or at one that outlives the program (the
    // page's storage is its origin's); home: the program's storage, kept across runs.
    explicit FrontEnd(std::shared_ptr<HttpServer> server = std::make_shared<HttpServer>(), const std::string& home = "")
        : server_(std::move(server)) {
        server_->serve_folder(QUORVEL_FRONTEND_DIR);
        program_ = std::make_unique<Program>(Launch{server_->origin(), "quorvel-e2e", home});
    }

    Program& program() { return *program_; }

    json eval(const std::string& body, const std::string& window = "main") { return program_->eval(window, body); }
    json probe_value(const std::string& op) { return program_->probe({{"op", op}}).value("value", json()); }

    // The home page first, as the program opens it; then the route, once its hook is drawn.
    bool open(const std::string& route, const std::string& hook) {
        if (!program_->application_shown()) {
            ADD_FAILURE() << "the application did not show";
            return false;
        }
        if (eval("return location.pathname") != route)
            (void)eval("location.href = " + json(route).dump() + "; return true");
        return drawn(route, hook);
    }

    // The printer settings as the page reads them; the page is drawn again.
    bool seed(const json& printers, bool multi, const std::string& route, const std::string& hook) {
        if (!open(route, hook)) return false;
        const json def = printers.empty() ? json::object() : printers.front();
        // The document before the reload carries a mark, so that only its successor counts.
        (void)eval("window.__seeded = true;\nlocalStorage.setItem('printers', " + json(printers.dump()).dump() +
                   ");\nlocalStorage.setItem('multi_printer_enabled', '" + (multi ? "true" : "false") +
                   "');\nlocalStorage.setItem('printer_connection_type', " +
                   json(def.value("printer_connection_type", "none")).dump() +
                   ");\nlocalStorage.setItem('selected_printer_address', " +
                   json(def.value("selected_printer_address", "")).dump() + ");\nlocation.reload(); return true");
        return drawn(route, hook);
    }

    // A document without the mark, at the route, with its hook drawn.
    bool drawn(const std::string& route, const std::string& hook) {
        return program_->eval_until("main",
                                    "return window.__seeded !== true && location.pathname === " + json(route).dump() +
                                        " && document.querySelector(" + json(hook).dump() + ") !== null",
                                    true);
    }

    // Clicks, then waits until the page says its print or test has settled.
    json click_and_settle(const std::string& selector) {
        if (eval("document.querySelector(" + json(selector).dump() + ").click(); return true") != true)
            return json("no " + selector);
        return settled();
    }

    json settled() {
        program_->eval_until("main", "return document.body.dataset.printState", "done");
        return report();
    }

    json report() { return eval("const r = document.querySelector('#print-report'); return r && r.textContent"); }

private:
    std::shared_ptr<HttpServer> server_;
    std::unique_ptr<Program> program_;
};

json network_printer(const std::string& id, const std::string& name, const std::string& address, bool is_default) {
    return {{"id", id},
            {"name", name},
            {"printer_connection_type", "network"},
            {"selected_printer_address", address},
            {"enabled", true},
            {"isDefault", is_default}};
}

// The test job: initialise, centre, double size, three feeds, the product name, normal
// size, bold, a rule of 32 hyphens, the test line, bold off, four feeds.
Bytes test_job() {
    Bytes job = {0x1B, 0x40, 0x1B, 0x61, 0x01, 0x1D, 0x21, 0x11, 0x0A, 0x0A, 0x0A};
    for (char c : std::string("Quorvel\n")) job.push_back(std::uint8_t(c));
    job.insert(job.end(), {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x01});
    job.insert(job.end(), 32, '-');
    job.push_back(0x0A);
    for (char c : std::string("Test impression\n")) job.push_back(std::uint8_t(c));
    job.insert(job.end(), {0x1B, 0x45, 0x00, 0x0A, 0x0A, 0x0A, 0x0A});
    return job;
}

json calls_of(FrontEnd& app, const std::string& command) {
    json out = json::array();
    for (const json& call : app.probe_value("calls"))
        if (call.value("command", "") == command) out.push_back(call);
    return out;
}

TEST(FrontEnd, TheTestPrintOfANetworkPrinterReachesItByteForByte) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    FrontEnd app;
    ASSERT_TRUE(app.seed(json::array({network_printer("caisse", "Caisse", printer.address(), true)}), false,
                         "/app/settings/printing", "#printer-list"));

    EXPECT_EQ(app.click_and_settle("[data-printer-id=\"caisse\"] [data-action=\"test\"]"), "Test envoyé vers Caisse");
    auto job = printer.next_job(bounds().page);
    ASSERT_TRUE(job);
    EXPECT_EQ(*job, test_job());
    EXPECT_EQ(printer.connections(), 1);
    EXPECT_EQ(app.probe_value("prints"), json::array()) << "no HTML stand-in for a job that arrived";
}

TEST(FrontEnd, TwoPrintersGetTheReceiptFromCallsMadeTogether) {
    LoopbackPrinter first;
    LoopbackPrinter second;
    ASSERT_TRUE(first.ok() && second.ok());
    FrontEnd app;
    ASSERT_TRUE(app.seed(json::array({network_printer("comptoir", "Comptoir", first.address(), true),
                                      network_printer("cuisine", "Cuisine", second.address(), false)}),
                         true, "/app/invoices/sample", "#print-invoice"));

    // print_document runs on the main thread, one call after the other: with the answers
    // kept from the page, both printers getting the receipt shows that the page made the
    // second call before it had the first answer.
    ASSERT_TRUE(app.program().probe({{"op", "hold_answers"}}).value("ok", false));
    ASSERT_EQ(app.eval("document.querySelector('#print-invoice').click(); return true"), true);
    auto receipt = first.next_job(bounds().page);
    auto copy = second.next_job(bounds().page);
    ASSERT_TRUE(receipt && copy);
    const json held = calls_of(app, "print_document");
    ASSERT_EQ(held.size(), 2u) << held;
    for (const json& call : held) {
        EXPECT_EQ(call.value("answered", false), true) << call;
        EXPECT_EQ(call.value("delivered", true), false) << call;
    }
    EXPECT_EQ(app.eval("return document.body.dataset.printState"), "busy");

    ASSERT_TRUE(app.program().probe({{"op", "release_answers"}}).value("ok", false));
    EXPECT_EQ(app.settled(), "Impression envoyée vers 2 imprimante(s)");
    for (const json& call : calls_of(app, "print_document")) {
        EXPECT_EQ(call.value("ok", false), true) << call;
        EXPECT_EQ(call.value("delivered", false), true) << call;
    }
    EXPECT_EQ(*receipt, *copy);
    ASSERT_GE(receipt->size(), 4u);
    EXPECT_EQ(Bytes(receipt->end() - 4, receipt->end()), Bytes(4, 0x0A));
    EXPECT_EQ(first.connections(), 1);
    EXPECT_EQ(second.connections(), 1);
    EXPECT_EQ(app.probe_value("prints"), json::array());
}

TEST(FrontEnd, AUsbPrinterWithoutAddressFallsBackToTheHtmlReceipt) {
    FrontEnd app;
    const json usb = {
        {"id", "usb"},     {"name", "Ticket USB"}, {"printer_connection_type", "usb"}, {"selected_printer_address", ""},
        {"enabled", true}, {"isDefault", true}};
    ASSERT_TRUE(app.seed(json::array({usb}), false, "/app/invoices/sample", "#print-invoice"));

    EXPECT_EQ(app.click_and_settle("#print-invoice"), "Impression envoyée");
    const json calls = calls_of(app, "print_document");
    ASSERT_EQ(calls.size(), 1u) << calls;
    EXPECT_EQ(calls[0].value("ok", true), false);
    EXPECT_EQ(calls[0]["answer"], "USB address must be VID:PID or VID:PID:ENDPOINT");
    const json prints = app.probe_value("prints");
    ASSERT_EQ(prints.size(), 1u) << prints;
    EXPECT_EQ(prints[0].value("window", ""), "main");
}

TEST(FrontEnd, TheTestOfABrowserPrinterOpensAWindowThatMayCallNothing) {
    FrontEnd app;
    const json browser = {{"id", "navigateur"},
                          {"name", "Navigateur"},
                          {"printer_connection_type", "none"},
                          {"selected_printer_address", ""},
                          {"enabled", true},
                          {"isDefault", true}};
    ASSERT_TRUE(app.seed(json::array({browser}), false, "/app/settings/printing", "#printer-list"));

    EXPECT_EQ(app.click_and_settle("[data-printer-id=\"navigateur\"] [data-action=\"test\"]"),
              "Test envoyé vers Navigateur");
    json popups;
    ASSERT_TRUE(wait_until([&] { return (popups = app.probe_value("popups")).size() == 1; }, bounds().page)) << popups;
    const std::string popup = popups[0].value("label", "");
    EXPECT_TRUE(
        app.program().eval_until(popup, "return document.body.textContent.includes('Test de connexion')", true));
    EXPECT_EQ(call_from(app.program(), popup, "list_printers", "{}"),
              rejected("Command list_printers not allowed by ACL"));
    LoopbackPrinter untouched;
    EXPECT_EQ(call_from(app.program(), popup, "print_document", network_args(untouched.address(), "[27, 64]")),
              rejected("Command print_document not allowed by ACL"));
    EXPECT_EQ(untouched.connections(), 0);
    EXPECT_EQ(calls_of(app, "print_document").size(), 1u) << "only the refused one: a browser printer sends no job";
    // The page prints the window it wrote (whose address is then its opener's).
    const json prints = app.probe_value("prints");
    ASSERT_EQ(prints.size(), 1u) << prints;
    EXPECT_EQ(prints[0].value("window", ""), popup);
    EXPECT_EQ(app.program().live_windows(), json{"main"});
}

TEST(FrontEnd, SettingsSavedOnThePageSurviveARestart) {
    char folder[] = "/tmp/quorvel-e2e-restart-XXXXXX";
    const std::string home = mkdtemp(folder);
    const auto server = std::make_shared<HttpServer>();
    LoopbackPrinter bar;  // only kept in the settings
    const std::string bar_address = bar.address();
    const std::string fill = std::string(kFormHelpers) + R"js(
        document.querySelector('#add-printer').click();
        await settle();
        const rows = document.querySelectorAll('#printer-list [data-printer-id]');
        const row = rows[rows.length - 1];
        await set(row.querySelector('select[name="kind"]'), 'network');
        await set(row.querySelector('input[name="name"]'), 'Bar');
        await set(row.querySelector('input[name="address"]'), ')js" +
                             bar_address + R"js(');
        await check(document.querySelector('#multi-printer'), true);
        await set(document.querySelector('#printer-format'), '58mm');
        await set(document.querySelector('#copy-count'), '3');
        document.querySelector('#save-settings').click();
        await settle();
        return rows.length;)js";
    const std::string read = R"js(
        const rows = [...document.querySelectorAll('#printer-list [data-printer-id]')];
        const bar = rows.find((r) => r.querySelector('input[name="name"]').value === 'Bar');
        return {
          rows: rows.length,
          bar: bar ? [bar.querySelector('select[name="kind"]').value, bar.querySelector('input[name="address"]').value,
                      bar.querySelector('input[name="enabled"]').checked] : null,
          multi: document.querySelector('#multi-printer').checked,
          format: document.querySelector('#printer-format').value,
          copies: document.querySelector('#copy-count').value,
        };)js";
    json saved;
    {
        FrontEnd app(server, home);
        ASSERT_TRUE(app.open("/app/settings/printing", "#printer-list"));
        const json rows = app.eval(fill);
        ASSERT_TRUE(rows.is_number()) << rows;
        saved = app.eval(read);
        EXPECT_EQ(saved["bar"], json({"network", bar_address, true})) << saved;
        EXPECT_EQ(saved["format"], "58mm");
        EXPECT_EQ(saved["copies"], "3");
        EXPECT_EQ(saved["multi"], true);
        EXPECT_EQ(saved["rows"], rows);
        EXPECT_TRUE(app.program().probe({{"op", "close"}, {"window", "main"}}).value("ok", false));
        EXPECT_EQ(app.program().wait_exit(bounds().exit), 0);
    }
    {
        FrontEnd app(server, home);
        ASSERT_TRUE(app.open("/app/settings/printing", "#printer-list"));
        EXPECT_EQ(app.eval(read), saved);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

}  // namespace
}  // namespace quorvel::e2e
