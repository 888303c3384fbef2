// The network printer address reader, without lookup or connection: an address that
// reads, written back ("a.b.c.d:port", "[v6%zone]:port", "name:port"), reads the same;
// what fails, fails with one of the two texts the page knows.
#include <string>

#include "fuzz_check.h"
#include "printing/network.h"

using quorvel::fuzz::shown;
using quorvel::printing::NetworkAddress;
using quorvel::printing::read_network_address;

namespace {

std::string written(const NetworkAddress& address) {
    const std::string port = ":" + std::to_string(address.port);
    switch (address.kind) {
        case NetworkAddress::Kind::ipv4: return address.host + port;
        case NetworkAddress::Kind::ipv6:
            return "[" + address.host + (address.zone ? "%" + std::to_string(address.zone) : "") + "]" + port;
        case NetworkAddress::Kind::name: break;
    }
    return address.host + port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorvel::fuzz::text_of(data, size);
    auto read = read_network_address(text);
    if (!read) {
        FUZZ_CHECK(read.error() == "Network error: invalid socket address" ||
                       read.error() == "Network error: invalid port value",
                   shown(text) + ": " + read.error());
        return 0;
    }
    FUZZ_CHECK(text.find('\0') == std::string_view::npos, shown(text));
    // A name is looked up as written; a literal is never handed to the resolver.
    if (read->kind == NetworkAddress::Kind::name) FUZZ_CHECK(text.starts_with(read->host), shown(text));
    const std::string again_text = written(*read);
    auto again = read_network_address(again_text);
    FUZZ_CHECK(again.ok() && *again == *read, shown(text) + " -> " + shown(again_text));
    return 0;
}
