/*
 * Tests wait_writable on a pipe's write end: it returns 0 when a write can go ahead or would
 * report an error, and ETIMEDOUT when the deadline passes first.
 */
#include "base/wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace quorvel::base {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    // Non-blocking, so filling the pipe ends in a failed write with EAGAIN instead of hanging.
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

TEST(WaitWritable, ReadyAtOnceWhenThereIsRoom) {
    Pipe pipe;
    EXPECT_EQ(wait_writable(pipe.fds[1], Clock::now() + std::chrono::seconds(5)), 0);
}

TEST(WaitWritable, TimesOutWhileFullAndWhenTheDeadlineHasPassed) {
    Pipe pipe;
    // A deadline already past times out even though the empty pipe has room.
    EXPECT_EQ(wait_writable(pipe.fds[1], Clock::now() - std::chrono::seconds(1)), ETIMEDOUT);
    const std::vector<char> block(65536, 'x');
    while (::write(pipe.fds[1], block.data(), block.size()) > 0) {}
    ASSERT_EQ(errno, EAGAIN);
    EXPECT_EQ(wait_writable(pipe.fds[1], Clock::now() + std::chrono::milliseconds(20)), ETIMEDOUT);
}

TEST(WaitWritable, AnErrorToReportEndsTheWaitToo) {
    // The reader went: a write would now fail, and the writer learns so from the write.
    Pipe pipe;
    ::close(pipe.fds[0]);
    // Marks the end closed so the destructor does not close it again.
    pipe.fds[0] = -1;
    EXPECT_EQ(wait_writable(pipe.fds[1], Clock::now() + std::chrono::seconds(5)), 0);
}

}  // namespace
}  // namespace quorvel::base
