#include "printing/serial.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "base/os_error.h"
#include "base/text.h"
#include "base/wait.h"
#include "printing/unique_fd.h"

namespace quorvel::printing {
namespace {

using base::os_error_text;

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
std::string port_message(int code) { return std::string(base::trim(base::os_message(code), base::kAsciiWhiteSpace)); }

// Opening and setting up the port: the one step whose failures carry a prefix.
Error com_error(int code) { return fail("COM error: " + port_message(code)); }

// Exclusive use ends with the job: a port left exclusive keeps out every later opener
// without CAP_SYS_ADMIN, our own next job included, for as long as another program
// (a getty, a monitor) keeps the device open.
class Port {
public:
    explicit Port(int fd) : fd_(fd) {}
    Port(Port&& other) noexcept : fd_(std::move(other.fd_)), exclusive_(std::exchange(other.exclusive_, false)) {}
    ~Port() {
        if (exclusive_) ::ioctl(fd_.fd(), TIOCNXCL);
    }
    int fd() const { return fd_.fd(); }
    void made_exclusive() { exclusive_ = true; }

private:
    UniqueFd fd_;
    bool exclusive_ = false;
};

// The UUCP convention that programs opening serial ports keep (minicom, ModemManager,
// gpsd…): a file LCK..<device name> in the lock folder holds the pid of the process
// using the port, as ten ASCII digits and a newline.
class PortLock {
public:
    PortLock() = default;
    PortLock(PortLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    PortLock& operator=(PortLock&&) = delete;
    ~PortLock() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // The port's lock, taken for this process where the folder lets us; no lock when it
    // does not (the job then goes ahead as it would without the convention). Fails with
    // the busy text while a live process holds it.
    static Result<PortLock> take(const std::string& folder, const std::string& device) {
        const std::string name = lock_file_name(device);
        if (name.empty()) return PortLock();
        const std::string path = folder + "/" + name;
        // Written whole under a name of our own, then linked into place: nobody ever reads
        // a lock file of ours half written, and of two takers only one link succeeds.
        std::string temporary = folder + "/LTMP.XXXXXX";
        const int fd = ::mkstemp(temporary.data());
        if (fd < 0) return held_by_another(path) ? busy() : Result<PortLock>(PortLock());
        char pid[16];
        const int length = std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
        const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, pid, std::size_t(length)) == length;
        ::close(fd);
        PortLock lock;
        // A lock left by a process that is gone is removed, once; the link is then tried again.
        for (int attempt = 0; written && attempt < 2; ++attempt) {
            if (::link(temporary.c_str(), path.c_str()) == 0) {
                lock.path_ = path;
                break;
            }
            if (errno != EEXIST || held_by_another(path)) break;
            ::unlink(path.c_str());
        }
        ::unlink(temporary.c_str());
        if (lock.path_.empty() && held_by_another(path)) return busy();
        return lock;
    }

private:
    static Error busy() { return com_error(EBUSY); }

    // A lock whose pid is unreadable counts as held: its owner may be writing it now.
    static bool held_by_another(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno != ENOENT;
        char text[32] = {};
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0) return true;
        char* end = nullptr;
        const long pid = std::strtol(text, &end, 10);
        if (end == text || pid <= 0 || pid > INT_MAX) return true;
        return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
    }

    std::string path_;
};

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

Result<Port> open_port(const std::string& path) {
    // Non-blocking, so that opening does not wait for a carrier and every write
    // can be bounded with poll().
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return com_error(errno);
    Port port(fd);

    // Exclusive before any setting is touched, so that a port another program
    // holds is left as it is. TIOCEXCL keeps out later openers without
    // CAP_SYS_ADMIN; the advisory lock also keeps out privileged ones that lock.
    // A port already exclusive is another program's, which a privileged job could
    // still open: it is left as it is, its exclusivity included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return com_error(errno == EWOULDBLOCK ? EBUSY : errno);
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return com_error(EBUSY);
    if (::ioctl(fd, TIOCEXCL) != 0) return com_error(errno);
    port.made_exclusive();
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

        if (const int error = base::wait_writable(fd, deadline); error == ETIMEDOUT)
            return fail(kWriteStalled);
        else if (error != 0)
            return fail(os_error_text(error));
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

std::string lock_file_name(std::string_view device) {
    const std::string_view name = device.substr(device.rfind('/') + 1);
    if (name.empty()) return {};
    return "LCK.." + std::string(name);
}

Result<SerialAddress> read_serial_address(std::string_view address) {
    // open() would stop at an embedded NUL and reach another device than the one named.
    if (address.find('\0') != std::string_view::npos) return com_error(EINVAL);
    // Users name ports as they appear under /dev ("ttyUSB0", "rfcomm0"); an absolute
    // name is taken as it is.
    SerialAddress read;
    read.device = address.starts_with('/') ? std::string(address) : "/dev/" + std::string(address);
    read.lock_file = lock_file_name(read.device);
    return read;
}

Outcome print_serial(std::string_view address, std::span<const std::uint8_t> payload, std::string_view lock_folder) {
    auto read = read_serial_address(address);
    if (!read) return std::move(read).take_error();
    const std::string& path = read->device;
    // Before the port is opened: one that another program has locked is not touched at all.
    auto lock = PortLock::take(std::string(lock_folder), path);
    if (!lock) return std::move(lock).take_error();
    auto port = open_port(path);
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
