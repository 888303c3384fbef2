#include "printing/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel::printing {
namespace {

// Constant-initialised and trivially destroyed, so a lookup still running while the program
// exits can count itself out safely.
std::atomic<int> running{0};

// Where a lookup's thread leaves its answer. Shared by the waiting job and the thread; once
// the job has given up, the thread's reference is the last one.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    LookupAnswer answer;
};

}  // namespace

LookupAnswer system_lookup(const std::string& host) {
    // No AI_ADDRCONFIG: a name listed for both families (localhost) keeps all its
    // addresses, and one that cannot be reached simply fails its turn when connecting.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    if (const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found); code != 0) return {code, errno, {}};

    LookupAnswer answer;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        answer.addresses.push_back(address);
    }
    freeaddrinfo(found);
    return answer;
}

// A thread of our own rather than glibc's getaddrinfo_a: a request of that kind that is
// already running cannot be cancelled either, and its library thread then writes into
// request memory we would have to keep alive for it and free at a moment only the library
// knows. Here the thread owns everything it touches, and the last one out frees it.
LookupAnswer look_up_within(const std::string& host, std::chrono::steady_clock::duration limit, const Lookup& lookup) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (running.fetch_add(1) >= kRunningLookupLimit) {
        running.fetch_sub(1);
        return {EAI_AGAIN, 0, {}};
    }
    auto pending = std::make_shared<PendingAnswer>();
    try {
        std::thread([pending, host = std::string(host), lookup = Lookup(lookup)]() mutable {
            LookupAnswer answer = lookup(host);
            {
                const std::lock_guard lock(pending->mutex);
                pending->answer = std::move(answer);
                pending->done = true;
            }
            pending->ready.notify_one();
            // Let go of everything shared before counting out, so that a count of zero
            // means no lookup holds anything any more.
            pending.reset();
            lookup = nullptr;
            running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& error) {
        running.fetch_sub(1);
        return {EAI_SYSTEM, error.code().value(), {}};
    } catch (...) {
        running.fetch_sub(1);
        throw;
    }

    std::unique_lock lock(pending->mutex);
    if (!pending->ready.wait_until(lock, deadline, [&] { return pending->done; })) return {EAI_AGAIN, 0, {}};
    return std::move(pending->answer);
}

int running_lookups() { return running.load(); }

}  // namespace quorvel::printing
