// What a test can see of a serial job from outside: descriptors the job left
// open and bytes that reached the printer's end.
#pragma once

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel::printing::testing {

// A USB-serial adapter as umockdev-record describes one; a node without contents is a
// pseudo-terminal, whose far end plays the printer.
inline constexpr const char* kEmulatedPort = "/dev/ttyUSB0";
inline constexpr const char* kEmulatedPortDescription =
    "P: /devices/ttyUSB0\n"
    "N: ttyUSB0\n"
    "E: SUBSYSTEM=tty\n"
    "E: DEVNAME=/dev/ttyUSB0\n"
    "A: dev=188:0\n";

// How many of this process's descriptors are open on path.
inline int descriptors_open_on(const std::filesystem::path& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path) ++count;
    }
    return count;
}

// ioctl() straight to the kernel, past an emulation preloaded into the process:
// the test looks at the port as it really stands, and never waits on the
// emulation from inside it.
inline int kernel_ioctl(int fd, unsigned long request, void* arg) {
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}

// Bytes waiting to be read on fd, or -1 when the kernel cannot tell.
inline int bytes_waiting(int fd) {
    int count = 0;
    return kernel_ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

}  // namespace quorvel::printing::testing
