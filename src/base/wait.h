// Bounded waits on file descriptors.
#pragma once

#include <chrono>

namespace quorvel::base {

// Waits until fd can take data (or has an error to report), retrying interrupted waits.
// 0 then; ETIMEDOUT once the deadline has passed; otherwise the errno of the failed wait.
int wait_writable(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvel::base
