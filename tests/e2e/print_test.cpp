// Printing through the real program: the application's page at the production origin
// calls the shell, and a printer on the loopback interface gets the job. What the page
// sends crosses the engine, the page-call channel, the grant check and the dispatcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using printing::testing::Endpoint;
using printing::testing::LoopbackPrinter;
using printing::testing::RefusingPort;

std::vector<std::uint8_t> every_byte_value() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = std::uint8_t(i);
    return bytes;
}

TEST(PrintFromTheApplication, JobsReachThePrinterByteForByte) {
    LoopbackPrinter printer;
    LoopbackPrinter second;
    ASSERT_TRUE(printer.ok() && second.ok());
    ApplicationPage page;
    ASSERT_TRUE(page.shown());
    EXPECT_EQ(page.eval("return location.origin"), page.server().origin());

    struct Job {
        const char* what;
        std::string payload_js;
        std::vector<std::uint8_t> expected;
    };
    const Job jobs[] = {
        {"every byte value, in order", byte_array_js(every_byte_value()), every_byte_value()},
        // The connection is still made and closed: an empty job arrives as an empty one.
        {"an empty job", "[]", {}},
        {"a job of a few hundred KiB", pattern_js(300 * 1024), pattern(300 * 1024)},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.what);
        EXPECT_EQ(page.call("print_document", network_args(printer.address(), job.payload_js)), resolved(nullptr));
        auto received = printer.next_job();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->size(), job.expected.size());
        EXPECT_TRUE(*received == job.expected);
    }

    // The front end starts one job per receipt printer without waiting for the first.
    const auto together =
        page.eval("const a = window.__SHELL_IPC__.invoke('print_document', " +
                  network_args(printer.address(), "[27, 64, 65, 10]") + ");\n" +
                  "const b = window.__SHELL_IPC__.invoke('print_document', " +
                  network_args(second.address(), "[27, 64, 66, 10]") + ");\n" + "return await Promise.all([a, b]);");
    EXPECT_EQ(together, nlohmann::json::parse("[null, null]"));
    EXPECT_THAT(printer.next_job(), ::testing::Optional(std::vector<std::uint8_t>{27, 64, 65, 10}));
    EXPECT_THAT(second.next_job(), ::testing::Optional(std::vector<std::uint8_t>{27, 64, 66, 10}));
    EXPECT_EQ(printer.connections(), 4);
    EXPECT_EQ(second.connections(), 1);
}

TEST(PrintFromTheApplication, AnswersAndFailuresReachThePageAsTheShellWroteThem) {
    LoopbackPrinter printer;
    RefusingPort refusing;
    ASSERT_TRUE(printer.ok() && refusing.ok());
    ApplicationPage page;
    ASSERT_TRUE(page.shown());

    // Written with JSON.stringify on the page: the exact text of the shell's answer,
    // keys in order, nothing added.
    const std::string printers =
        R"json([{"name":"Bluetooth Printer (COM3)","address":"COM3"},{"name":"Network Printer","address":"192.168.1.100:9100"}])json";
    EXPECT_EQ(page.eval("return JSON.stringify(await window.__SHELL_IPC__.invoke('list_printers', {}))"), printers);
    EXPECT_EQ(page.eval("return JSON.stringify(await window.__SHELL_IPC__.invoke('list_printers'))"), printers);

    struct Case {
        std::string args;
        std::string rejection;
    };
    const Case cases[] = {
        {network_args(refusing.endpoint().text(), "[27, 64]"), "Network error: Connection refused (os error 111)"},
        {R"({connexionType: 'none', printerAddress: ')" + printer.address() + R"(', payload: [27, 64]})",
         "No printer configured"},
        {R"({connexionType: 'Network', printerAddress: ')" + printer.address() + R"(', payload: [27, 64]})",
         "Unknown type"},
        // Decoding fails before anything is opened, so the printer must see no connection.
        {network_args(printer.address(), "[27, 64, 256]"),
         "invalid args `payload` for command `print_document`: invalid value: integer `256`, expected an integer "
         "from 0 to 255"},
        {network_args(printer.address(), "[27, 1.5]"),
         "invalid args `payload` for command `print_document`: invalid type: floating point `1.5`, expected an "
         "integer from 0 to 255"},
        {R"({connexionType: 'network', printerAddress: ')" + printer.address() + "'}",
         "invalid args `payload` for command `print_document`: command print_document missing required key "
         "payload"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page.call("print_document", c.args), rejected(c.rejection)) << c.args;
    }
    EXPECT_EQ(printer.connections(), 0);
}

TEST(PrintFromTheSplash, ThePrintingCommandsAreRefused) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    // Held back, so that the splash window stays while the test calls from its page.
    ApplicationPage page(/*hold=*/true);
    ASSERT_TRUE(page.program().windows_mapped({"splashscreen"}));
    ASSERT_TRUE(page.program().splash_page_shown());

    EXPECT_EQ(page.call("print_document", network_args(printer.address(), "[27, 64]"), "splashscreen"),
              rejected("Command print_document not allowed by ACL"));
    EXPECT_EQ(page.call("list_printers", "{}", "splashscreen"), rejected("Command list_printers not allowed by ACL"));
    EXPECT_EQ(printer.connections(), 0);
    EXPECT_EQ(page.program().probe({{"op", "windows"}}).value("value", nlohmann::json()),
              nlohmann::json({"splashscreen", "main"}))
        << "the calls were made while the splash was still there";
}

}  // namespace
}  // namespace quorvel::e2e
