#include "app/dispatcher.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "app/splash_commands.h"
#include "app/watchdog.h"
#include "printing/print_document.h"
#include "printing/printer_list.h"

namespace quorvel::app {
namespace {

void answer(const shell::Invoke& call, const Outcome& outcome) {
    if (outcome)
        call.resolver.resolve_json("null");
    else
        call.resolver.reject(outcome.error());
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

struct Command {
    std::string_view name;
    void (*handle)(shell::Invoke& call);
};

// The program's commands, by exact name.
constexpr Command kCommands[] = {
    {"close_app",
     [](shell::Invoke& call) {
         close_app(call.app);  // the loop handles it after this answer is handed over
         call.resolver.resolve_json("null");
     }},
    {"get_splash_info",
     [](shell::Invoke& call) {
         call.resolver.resolve_json(get_splash_info(call.app).dump());
         // The page asks as it starts, once it listens: a page started again after its
         // web process ended gets back the error it showed.
         resend_splash_error(call.app);
     }},
    {"list_printers",
     [](shell::Invoke& call) {
         call.resolver.resolve_json(printing::serialize_printer_list(printing::list_printers()));
     }},
    {"print_document", print},
    {"retry_app_load", [](shell::Invoke& call) { answer(call, retry_app_load(call.app)); }},
};

}  // namespace

bool dispatch_command(shell::Invoke call) {
    // `app` is taken from the call itself; decoding it never fails.
    const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& command) { return command.name == call.command; });
    if (entry == std::end(kCommands)) return false;
    entry->handle(call);
    return true;
}

}  // namespace quorvel::app
