// The printers offered to the page: a fixed pair of samples, nothing is discovered.
#pragma once

#include <string>
#include <vector>

namespace quorvel::printing {

struct PrinterInfo {
    std::string name;     // shown to the user
    std::string address;  // passed back by the page as printerAddress
};

std::vector<PrinterInfo> list_printers();

// {"name":…,"address":…}, compact, keys in that order.
std::string serialize_printer_info(const PrinterInfo& printer);

// The page's answer: "[" the objects joined by "," "]".
std::string serialize_printer_list(const std::vector<PrinterInfo>& printers);

}  // namespace quorvel::printing
