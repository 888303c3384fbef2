// Which printer address texts reach a printer, and the exact answer for those that cannot.
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <iostream>

#include "printing/loopback_printer.h"
#include "printing/network.h"

namespace quorvel::printing {
namespace {

using testing::Endpoint;
using testing::LoopbackPrinter;

enum class Lands { nowhere, v4, v6 };

struct AddressCase {
    std::string address;  // "{v4}" and "{v6}" stand for the ports of the two test printers
    std::string outcome;  // empty: success
    Lands lands;
};

// "{lo}" stands for the loopback device's index, the zone of ::1.
std::string with_ports(std::string text, std::uint16_t v4, std::uint16_t v6) {
    for (auto [key, number] :
         {std::pair{"{v4}", unsigned(v4)}, std::pair{"{v6}", unsigned(v6)}, std::pair{"{lo}", if_nametoindex("lo")}}) {
        if (auto at = text.find(key); at != std::string::npos) text.replace(at, 4, std::to_string(number));
    }
    return text;
}

TEST(NetworkPrintAddress, EachAddressFormGivesItsOutcome) {
    const std::string no_address = "Network error: invalid socket address";
    const std::string bad_port = "Network error: invalid port value";
    const std::vector<AddressCase> cases = {
        {"127.0.0.1:{v4}", "", Lands::v4},
        {"[::1]:{v6}", "", Lands::v6},
        // With a zone, by the device's name or its index: still a literal, with no lookup.
        {"[::1%lo]:{v6}", "", Lands::v6},
        {"[::1%{lo}]:{v6}", "", Lands::v6},
        {"localhost:{v4}", "", Lands::v4},
        // Split at the last colon, the rest is resolved as a numeric host.
        {"::1:{v6}", "", Lands::v6},
        {"127.0.0.1:0{v4}", "", Lands::v4},
        {"127.0.0.1:0", "Network error: Connection refused (os error 111)", Lands::nowhere},

        {"127.0.0.1", no_address, Lands::nowhere},
        {"printer", no_address, Lands::nowhere},
        {"", no_address, Lands::nowhere},
        // Taken whole: what follows a NUL is part of the address, which is then none.
        {std::string("127.0.0.1\0junk:{v4}", 19), no_address, Lands::nowhere},
        {std::string("localhost\0:{v4}", 15), no_address, Lands::nowhere},

        {"localhost:", bad_port, Lands::nowhere},
        {"localhost:70000", bad_port, Lands::nowhere},
        {"127.0.0.1:70000", bad_port, Lands::nowhere},
        {"[::1]:70000", bad_port, Lands::nowhere},
        {"localhost:65536", bad_port, Lands::nowhere},
        {"localhost:-1", bad_port, Lands::nowhere},
        {"localhost:+9100", bad_port, Lands::nowhere},
        {"localhost:0x23", bad_port, Lands::nowhere},
        {"localhost: 9100", bad_port, Lands::nowhere},
        {"127.0.0.1:9100 ", bad_port, Lands::nowhere},
        {"[::1]", bad_port, Lands::nowhere},

        // Rejected by the resolver itself, without asking a name server.
        {":9100", "Network error: Name or service not known", Lands::nowhere},
        {"bad host:9100", "Network error: Name or service not known", Lands::nowhere},
        // A zone this machine has no interface for is no address at all.
        {"[fe80::1%quorvel-none]:9100", "Network error: Name or service not known", Lands::nowhere},
        {"[fe80::1%99999]:9100", "Network error: Name or service not known", Lands::nowhere},
        {"[fe80::1%]:9100", "Network error: Name or service not known", Lands::nowhere},
    };

    LoopbackPrinter v4;
    LoopbackPrinter v6(LoopbackPrinter::Peer::reads_all, Endpoint::loopback_v6());
    ASSERT_TRUE(v4.ok());
    if (!v6.ok()) std::cout << "::1 is not available here; the IPv6 rows are not run\n";

    const std::vector<std::uint8_t> job = {0x1B, 0x40, 0x00, 0xFF, '\n'};
    for (const AddressCase& row : cases) {
        if (row.lands == Lands::v6 && !v6.ok()) continue;
        const std::string address = with_ports(row.address, v4.endpoint().port(), v6.endpoint().port());
        SCOPED_TRACE("address \"" + address + "\"");

        const Outcome outcome = print_network(address, job);
        EXPECT_EQ(outcome.ok() ? "" : outcome.error(), row.outcome);
        if (row.lands != Lands::nowhere) {
            EXPECT_EQ((row.lands == Lands::v4 ? v4 : v6).next_job(), job);
        }
    }
    // Nothing reached a printer that the table did not send there.
    auto landing_on = [&](Lands lands) {
        return std::count_if(cases.begin(), cases.end(), [&](const AddressCase& row) { return row.lands == lands; });
    };
    EXPECT_EQ(v4.connections(), landing_on(Lands::v4));
    if (v6.ok()) {
        EXPECT_EQ(v6.connections(), landing_on(Lands::v6));
    }
}

}  // namespace
}  // namespace quorvel::printing
