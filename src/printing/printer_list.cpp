#include "printing/printer_list.h"

#include <nlohmann/json.hpp>

namespace quorvel::printing {

std::vector<PrinterInfo> list_printers() {
    return {
        {"Bluetooth Printer (COM3)", "COM3"},
        {"Network Printer", "192.168.1.100:9100"},
    };
}

std::string serialize_printer_info(const PrinterInfo& printer) {
    nlohmann::ordered_json object;
    object["name"] = printer.name;
    object["address"] = printer.address;
    // Replace rather than throw on invalid UTF-8: this runs inside the page-call handler,
    // where an exception has nowhere sensible to go.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string serialize_printer_list(const std::vector<PrinterInfo>& printers) {
    std::string text = "[";
    for (std::size_t i = 0; i < printers.size(); ++i) {
        if (i > 0) text += ',';
        text += serialize_printer_info(printers[i]);
    }
    text += ']';
    return text;
}

}  // namespace quorvel::printing
