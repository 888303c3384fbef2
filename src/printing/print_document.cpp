#include "printing/print_document.h"

#include "printing/network.h"
#include "printing/serial.h"
#include "printing/usb.h"

namespace quorvel::printing {

Outcome print_document(std::string_view connexion_type, std::string_view printer_address,
                       std::span<const std::uint8_t> payload) {
    // No trimming or case folding: the page sends exactly these words, and anything
    // else is a page bug that should surface rather than print somewhere unexpected.
    if (connexion_type == "network") return print_network(printer_address, payload);
    if (connexion_type == "usb") return print_usb(printer_address, payload);
    if (connexion_type == "bluetooth") return print_serial(printer_address, payload);
    if (connexion_type == "none") return fail("No printer configured");
    return fail("Unknown type");
}

}  // namespace quorvel::printing
