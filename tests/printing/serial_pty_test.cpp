// The serial transport on the kernel's own pseudo-terminals: how a port is named,
// opened and kept exclusive. A pty has no modem lines, so here every job that
// opens the port ends at raising RTS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printing/serial.h"
#include "printing/serial_port_checks.h"

namespace {

using quorvel::printing::testing::bytes_waiting;
using quorvel::printing::testing::descriptors_open_on;
using quorvel::printing::testing::kernel_ioctl;
using quorvel::printing::testing::LockFolder;

// Jobs lock their ports in a folder of this test's own.
const LockFolder& locks() {
    static const LockFolder folder;
    return folder;
}

quorvel::Outcome print_serial(std::string_view name, std::span<const std::uint8_t> job) {
    return quorvel::printing::print_serial(name, job, locks().path());
}

const std::vector<std::uint8_t> kJob = {0x1B, 0x40, 'O', 'K', '\n', 0x1D, 0x56, 0x00};

// A pseudo-terminal pair: the job opens the port side by name, the other side
// stands in for the printer.
class PtyPort : public ::testing::Test {
protected:
    void SetUp() override {
        printer_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(printer_, 0) << std::strerror(errno);
        ASSERT_EQ(::grantpt(printer_), 0);
        ASSERT_EQ(::unlockpt(printer_), 0);
        path_ = ::ptsname(printer_);
        // Held open for the whole test: the port keeps its settings between the
        // job's opens, and the test reads them from here.
        port_side_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(port_side_, 0) << std::strerror(errno);
    }

    void TearDown() override {
        if (port_side_ >= 0) ::close(port_side_);
        if (printer_ >= 0) ::close(printer_);
    }

    // The port's name without "/dev/", such as "pts/3".
    std::string bare_name() const { return path_.substr(std::string("/dev/").size()); }

    termios settings() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(port_side_, &tio), 0);
        return tio;
    }

    bool exclusive() const {
        int state = 0;
        return kernel_ioctl(port_side_, TIOCGEXCL, &state) != 0 || state != 0;
    }

    int printer_ = -1;
    int port_side_ = -1;
    std::string path_;
};

void expect_same_settings(const termios& before, const termios& after) {
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
}

TEST_F(PtyPort, RaisingRtsFailsWithTheSystemsMessageAlone) {
    // Both forms of the name reach the same port: the job gets past opening and
    // setting up, and stops where a pty has no modem lines.
    for (const std::string& name : {path_, bare_name()}) {
        SCOPED_TRACE(name);
        const auto outcome = print_serial(name, kJob);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Inappropriate ioctl for device");
        EXPECT_EQ(bytes_waiting(printer_), 0);
        EXPECT_EQ(descriptors_open_on(path_), 1) << "the job left the port open";
    }
}

TEST_F(PtyPort, NamesThatReachNoSerialPortFailAtOpening) {
    const auto missing =
        std::filesystem::temp_directory_path() / ("quorvel-no-such-port-" + std::to_string(::getpid()));
    const termios before = settings();
    struct Case {
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {"", "COM error: Is a directory"},
        {" " + bare_name(), "COM error: No such file or directory"},
        {" " + path_, "COM error: No such file or directory"},
        {bare_name() + " ", "COM error: No such file or directory"},
        {std::string(path_ + '\0' + "x"), "COM error: Invalid argument"},
        {missing.string(), "COM error: No such file or directory"},
        {"null", "COM error: Inappropriate ioctl for device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        const auto outcome = print_serial(c.name, kJob);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "opening created the port";
    expect_same_settings(before, settings());
}

// Runs one job as an ordinary user, whom TIOCEXCL keeps out, and returns its error text.
std::string job_error_as_ordinary_user(const std::string& name) {
    int result[2];
    if (::pipe(result) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const auto outcome = print_serial(name, kJob);
        const std::string text = outcome.ok() ? "succeeded" : outcome.error();
        (void)!::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

TEST_F(PtyPort, PortInUseByAnotherProgramFailsAtOpeningAndIsLeftUntouched) {
    const termios before = settings();
    {
        SCOPED_TRACE("the other program holds the port's lock");
        const int other = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        const auto outcome = print_serial(path_, kJob);
        ::close(other);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "COM error: Device or resource busy");
    }
    {
        SCOPED_TRACE("the other program holds the port exclusively");
        ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
        ASSERT_EQ(::ioctl(port_side_, TIOCEXCL), 0);
        EXPECT_EQ(job_error_as_ordinary_user(path_), "COM error: Device or resource busy");
        // A privileged job could open it, but takes it for the other program's all the same,
        // and does not end that program's exclusive use of it.
        const auto outcome = print_serial(path_, kJob);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "COM error: Device or resource busy");
        EXPECT_TRUE(exclusive());
        ::ioctl(port_side_, TIOCNXCL);
    }
    expect_same_settings(before, settings());
    EXPECT_EQ(bytes_waiting(printer_), 0);
}

TEST_F(PtyPort, AJobLeavesThePortOpenToOtherUsers) {
    // The port stays in use by another descriptor (a getty, a monitor), so nothing of
    // the job's exclusive use may outlast the job.
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    const auto outcome = print_serial(path_, kJob);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Inappropriate ioctl for device");
    EXPECT_FALSE(exclusive());
    // An ordinary user's job gets as far as the first one did, instead of "busy".
    EXPECT_EQ(job_error_as_ordinary_user(path_), "Inappropriate ioctl for device");
    EXPECT_FALSE(exclusive());
}

}  // namespace
