#include "base/wait.h"

#include <poll.h>

#include <cerrno>

namespace quorvel::base {

int wait_writable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up, so that the last wait does not end just short of the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return 0;
        if (ready == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

}  // namespace quorvel::base
