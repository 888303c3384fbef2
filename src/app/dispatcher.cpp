#include "app/dispatcher.h"

#include "app/splash_commands.h"
#include "printing/print_document.h"
#include "printing/printer_list.h"

namespace quorvel::app {
namespace {

void answer(const shell::Invoke& call, const Outcome& outcome) {
    if (outcome) call.resolver.resolve_json("null");
    else call.resolver.reject(outcome.error());
}

void print(shell::Invoke& call) {
    // In key order; the first argument that fails decides, and nothing is printed.
    auto kind = call.string_arg("connexionType");
    if (!kind) return call.resolver.reject(kind.error());
    auto address = call.string_arg("printerAddress");
    if (!address) return call.resolver.reject(address.error());
    auto payload = call.take_bytes_arg("payload");
    if (!payload) return call.resolver.reject(payload.error());
    answer(call, printing::print_document(*kind, *address, *payload));
}

}  // namespace

bool dispatch_command(shell::Invoke call) {
    // `app` is taken from the call itself; decoding it never fails.
    const std::string& name = call.command;
    switch (name.size()) {
        case 9:
            if (name == "close_app") {
                close_app(call.app);  // the loop handles it after this answer is handed over
                call.resolver.resolve_json("null");
                return true;
            }
            break;
        case 13:
            if (name == "list_printers") {
                call.resolver.resolve_json(printing::serialize_printer_list(printing::list_printers()));
                return true;
            }
            break;
        case 14:
            if (name == "print_document") {
                print(call);
                return true;
            }
            if (name == "retry_app_load") {
                answer(call, retry_app_load(call.app));
                return true;
            }
            break;
        case 15:
            if (name == "get_splash_info") {
                call.resolver.resolve_json(get_splash_info(call.app).dump());
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace quorvel::app
