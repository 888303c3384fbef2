// What a test can see of a serial job from outside: descriptors the job left
// open and bytes that reached the printer's end.
#pragma once

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// A lock folder of the test's own, open to all like the system's: no job here meets a
// lock of the machine's (or of a test running beside) and none leaves one there.
class LockFolder {
public:
    LockFolder() {
        char name[] = "/tmp/quorvel-locks-XXXXXX";
        if (::mkdtemp(name)) {
            path_ = name;
            ::chmod(name, 01777);
        }
    }
    ~LockFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string lock_of(const std::string& device_name) const { return path_ + "/LCK.." + device_name; }

    // A lock as the convention writes it: the pid in ten characters and a newline.
    void lock(const std::string& device_name, pid_t pid) const {
        std::FILE* file = std::fopen(lock_of(device_name).c_str(), "w");
        if (!file) return;
        std::fprintf(file, "%10d\n", int(pid));
        std::fclose(file);
    }
    // The lock's contents, or nothing when there is none.
    std::optional<std::string> contents(const std::string& device_name) const {
        std::ifstream file(lock_of(device_name));
        if (!file) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    std::string path_;
};

// The pid of a process that has just ended: a lock it left is stale.
inline pid_t pid_of_a_process_gone() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace quorvel::printing::testing
