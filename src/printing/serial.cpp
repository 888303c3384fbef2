#include "printing/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <utility>

#include "printing/os_error.h"
#include "printing/unique_fd.h"

namespace quorvel::printing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A printer that holds CTS off takes nothing. Each write call, and the flush,
// gives up once this long has passed without a byte going out; a printer that
// keeps taking data, however slowly, is waited for.
constexpr milliseconds kStallBound{5000};

// The kernel signals room in the output queue but not an empty one, so the flush
// looks at the queue this often (about 115 bytes' time at 115200 baud).
constexpr milliseconds kDrainPoll{10};

constexpr const char* kWriteStalled = "failed to write whole buffer";
constexpr const char* kFlushStalled = "failed to flush whole buffer";

// The port's wording of a system failure: the system's message, trimmed. Set-up
// failures carry it after "COM error: ", a failure to raise RTS carries it alone.
std::string port_message(int code) {
    std::string message = os_message(code);
    constexpr const char* blanks = " \t\n\v\f\r";
    const auto first = message.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return message.substr(first, message.find_last_not_of(blanks) - first + 1);
}

// Opening and setting up the port: the one step whose failures carry a prefix.
Error com_error(int code) { return fail("COM error: " + port_message(code)); }

using Port = UniqueFd;

// Users name ports as they appear under /dev ("ttyUSB0", "rfcomm0"); an absolute
// name is taken as it is.
std::string device_path(std::string_view address) {
    if (address.starts_with('/')) return std::string(address);
    return "/dev/" + std::string(address);
}

Outcome apply_line_settings(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return com_error(errno);
    // Bytes go out exactly as the page made them: no CR/LF or XON/XOFF handling,
    // no echo or signal characters, 8 data bits, no parity, 1 stop bit.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(INPCK | IXOFF | IXANY);
    tio.c_cflag &= ~(CSTOPB | PARENB);
    // CRTSCTS: the kernel sends only while the printer holds CTS on. CLOCAL: a
    // printer has no carrier, and a missing DCD must not hang the port up.
    tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) return com_error(errno);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return com_error(errno);

    // Opening raised DTR; the printer gets it held off. A port without modem
    // lines (ENOTTY) has no DTR to hold off, and RTS below reports that case.
    int dtr = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIC, &dtr) != 0 && errno != ENOTTY) return com_error(errno);
    return {};
}

Result<Port> open_port(std::string_view address) {
    // open() would stop at an embedded NUL and reach another device than the one named.
    if (address.find('\0') != std::string_view::npos) return com_error(EINVAL);
    const std::string path = device_path(address);
    // Non-blocking, so that opening does not wait for a carrier and every write
    // can be bounded with poll().
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return com_error(errno);
    Port port(fd);

    // Exclusive before any setting is touched, so that a port another program
    // holds is left as it is. TIOCEXCL keeps out later openers without
    // CAP_SYS_ADMIN; the advisory lock also keeps out privileged ones that lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return com_error(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0) return com_error(errno);
    if (auto set = apply_line_settings(fd); !set) return std::move(set).take_error();
    return port;
}

Outcome raise_rts(int fd) {
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &rts) != 0) return fail(port_message(errno));
    return {};
}

// One write call: as much of data as the port takes, waiting at most the stall
// bound for it to take anything.
Result<std::size_t> write_some(int fd, std::span<const std::uint8_t> data) {
    const auto deadline = Clock::now() + kStallBound;
    for (;;) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written > 0) return static_cast<std::size_t>(written);
        if (written == 0) return fail(kWriteStalled);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return fail(os_error_text(errno));

        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return fail(kWriteStalled);
        pollfd room{fd, POLLOUT, 0};
        // Rounded up, so that the last wait does not end just short of the deadline.
        const auto wait = std::chrono::ceil<milliseconds>(left).count();
        if (::poll(&room, 1, static_cast<int>(wait)) < 0 && errno != EINTR) return fail(os_error_text(errno));
    }
}

Outcome write_all(int fd, std::span<const std::uint8_t> payload) {
    while (!payload.empty()) {
        auto written = write_some(fd, payload);
        if (!written) return std::move(written).take_error();
        payload = payload.subspan(*written);
    }
    return {};
}

// tcdrain() cannot be bounded, so the flush watches the driver's output queue
// instead and gives up when it has not shrunk for the stall bound.
Outcome drain(int fd) {
    int smallest = INT_MAX;
    auto last_progress = Clock::now();
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (queued <= 0) return {};
        const auto now = Clock::now();
        if (queued < smallest) {
            smallest = queued;
            last_progress = now;
        } else if (now - last_progress >= kStallBound) {
            return fail(kFlushStalled);
        }
        std::this_thread::sleep_for(kDrainPoll);
    }
}

}  // namespace

Outcome print_serial(std::string_view address, std::span<const std::uint8_t> payload) {
    auto port = open_port(address);
    if (!port) return std::move(port).take_error();
    const int fd = port->fd();

    if (auto raised = raise_rts(fd); !raised) return raised;
    Outcome sent = write_all(fd, payload);
    if (sent) sent = drain(fd);
    if (!sent) {
        // What the printer did not take would keep close() in the kernel's
        // closing wait (30 s by default) while CTS stays off. The job has failed,
        // so its rest is dropped rather than printed late.
        ::tcflush(fd, TCOFLUSH);
    }
    return sent;
}

}  // namespace quorvel::printing
