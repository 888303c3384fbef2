// Network printers: the job's bytes go unchanged over one raw TCP connection (e.g. port 9100).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel::printing {

// A job runs on the main thread and freezes every window until it returns, so neither an
// address that never answers nor a printer that stops taking data may hold it for long.
// (A host name's lookup has its bound too: kNameLookupLimit, in printing/name_lookup.h.)
// The system's own connect time-out is minutes; a printer that is on answers in milliseconds.
inline constexpr std::chrono::seconds kNetworkConnectLimit{5};  // per resolved address
// A printer busy feeding paper can pause reading for a few seconds; ten seconds without
// a single byte accepted, or acknowledged once the job is sent, means it is jammed, off
// or gone.
inline constexpr std::chrono::seconds kNetworkSendStallLimit{10};

// Sends payload to "host:port" (also "a.b.c.d:port", "[v6]:port" and "[v6%zone]:port",
// used without a lookup), reading and dropping whatever the printer sends back, and
// returns once the printer has acknowledged every byte. Failures before a connection
// exists read "Network error: …"; later ones carry the system's text alone.
Outcome print_network(std::string_view address, std::span<const std::uint8_t> payload);

// The address as print_network reads it, before any lookup or connection: the literal
// forms above (an IPv6 zone as its interface index), or else a host name for the resolver
// and the decimal port after the last ':'. Fails with print_network's own texts.
struct NetworkAddress {
    enum class Kind { name, ipv4, ipv6 };
    Kind kind = Kind::name;
    std::string host;        // the name, or the literal in its canonical text form, without brackets
    std::uint32_t zone = 0;  // IPv6 only: the interface index, 0 for none
    std::uint16_t port = 0;
    bool operator==(const NetworkAddress&) const = default;
};
Result<NetworkAddress> read_network_address(std::string_view address);

}  // namespace quorvel::printing
