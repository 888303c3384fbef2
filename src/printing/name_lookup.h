// Printer host names, looked up through the system's resolver (the hosts file, DNS, and mDNS
// for names like "printer.local"), with a bound of the job's own: the resolver's bound is
// whatever its configuration makes it, 10 s for one silent name server and about 30 s for
// three, and all that time the job would hold the main thread.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::printing {

// The resolver waits 5 s for a name server before it asks the next one or asks again. A
// second longer lets through the lookup that had to get past a dead first name server or a
// lost query; one that is still unanswered by then has started its second round of waiting,
// which only fails later.
inline constexpr std::chrono::seconds kNameLookupLimit{6};

// A lookup given up on cannot be stopped: it runs on, apart from the job, until the resolver
// gives up itself. Jobs come one at a time and each waits kNameLookupLimit first, so with
// the resolver's usual settings no more than five are ever left running. This many means the
// resolver answers nothing at all, and a further lookup fails at once rather than add to them.
inline constexpr int kRunningLookupLimit = 8;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The addresses in the resolver's order, or getaddrinfo's error code (and, for EAI_SYSTEM,
// the errno that goes with it).
struct LookupAnswer {
    int code = 0;
    int system_error = 0;
    std::vector<SocketAddress> addresses;
};

// A lookup that blocks until it has its answer: IPv4 and IPv6 addresses for TCP, port 0.
using Lookup = std::function<LookupAnswer(const std::string& host)>;
LookupAnswer system_lookup(const std::string& host);

// Runs lookup on a thread of its own and waits for its answer no longer than limit; then
// the answer is EAI_AGAIN, the resolver's own code for name servers that did not answer.
// The thread works on its own copies of host and lookup and holds the only other reference
// to the place its answer goes, so once the caller has stopped waiting, nothing the caller
// owns is touched again. (Whatever the given lookup captures must therefore be its own.)
LookupAnswer look_up_within(const std::string& host, std::chrono::steady_clock::duration limit,
                            const Lookup& lookup = system_lookup);

// Lookups whose threads have not ended yet, those given up on included.
int running_lookups();

}  // namespace quorvel::printing
