// The page's printer list: its exact answer text.
#include <gtest/gtest.h>

#include "printing/printer_list.h"

namespace quorvel::printing {
namespace {

TEST(PrinterList, AnswerIsTheTwoSamplePrintersInOrder) {
    // The expected text has no spaces, and the two entries come in this order.
    const std::string expected = R"json([{"name":"Bluetooth Printer (COM3)","address":"COM3"},)json"
                                 R"json({"name":"Network Printer","address":"192.168.1.100:9100"}])json";
    const std::string first = serialize_printer_list(list_printers());
    EXPECT_EQ(first, expected);
    // A second call must give the same text as the first.
    EXPECT_EQ(serialize_printer_list(list_printers()), first);
}

TEST(PrinterList, TextIsEscapedAsJson) {
    const struct {
        PrinterInfo printer;
        std::string json;
    } cases[] = {
        {{"", ""}, R"({"name":"","address":""})"},
        {{"Caisse \"2\" \\ Bar", "tab\there"}, R"({"name":"Caisse \"2\" \\ Bar","address":"tab\there"})"},
        {{"Imprimante é…", std::string("\x01", 1)}, "{\"name\":\"Imprimante é…\",\"address\":\"\\u0001\"}"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(serialize_printer_info(row.printer), row.json);
    }
    // An empty list serializes to an empty JSON array.
    EXPECT_EQ(serialize_printer_list({}), "[]");
}

}  // namespace
}  // namespace quorvel::printing
