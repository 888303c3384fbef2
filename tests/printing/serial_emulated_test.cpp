// The serial transport on an emulated serial port: umockdev gives /dev/ttyUSB0 as
// a pty, whose far end plays the printer, and this test answers the modem-line
// ioctls a pty lacks. Line settings, writes, polling and the output queue are
// still the kernel's. Runs under umockdev-wrapper (CTest does that).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printing/serial.h"
#include "printing/serial_port_checks.h"

namespace {

using namespace std::chrono_literals;
using quorvel::printing::print_serial;
using quorvel::printing::testing::bytes_waiting;
using quorvel::printing::testing::descriptors_open_on;
using quorvel::printing::testing::kernel_ioctl;
using quorvel::printing::testing::LockFolder;
using quorvel::printing::testing::pid_of_a_process_gone;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kStallBound = 5000ms;
// Room for a loaded machine; a job that waited out the bound twice would exceed it.
constexpr auto kSlack = 3000ms;

constexpr const char* kDevice = quorvel::printing::testing::kEmulatedPort;
constexpr const char* kDescription = quorvel::printing::testing::kEmulatedPortDescription;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, Unref>;

Bytes random_job(std::size_t size) {
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes job(size);
    std::generate(job.begin(), job.end(), [&] { return static_cast<std::uint8_t>(byte(generator)); });
    return job;
}

// Every byte value up and down: XON/XOFF, CR/LF, ^C, ^D, ^Z, NUL and 0xFF all
// have a meaning to a terminal that a raw printer port must not give them.
Bytes every_byte_value() {
    Bytes job;
    for (int b = 0; b < 256; ++b) job.push_back(static_cast<std::uint8_t>(b));
    for (int b = 255; b >= 0; --b) job.push_back(static_cast<std::uint8_t>(b));
    return job;
}

// Reads what the port sends, as the printer does, until finish().
class PrinterReader {
public:
    // chunk and pause make a slow printer: it takes chunk bytes, then prints for pause.
    explicit PrinterReader(int fd, std::size_t chunk = 64 * 1024, std::chrono::milliseconds pause = 0ms)
        : thread_([this, fd, chunk, pause] { run(fd, chunk, pause); }) {}
    ~PrinterReader() {
        if (thread_.joinable()) finish();
    }

    // Everything received, once nothing more has come for a moment.
    Bytes finish() {
        stop_ = true;
        thread_.join();
        return std::move(received_);
    }

private:
    void run(int fd, std::size_t chunk, std::chrono::milliseconds pause) {
        Bytes buffer(chunk);
        for (;;) {
            pollfd in{fd, POLLIN, 0};
            const int ready = ::poll(&in, 1, 100);
            if (ready > 0 && (in.revents & POLLIN)) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n > 0) {
                    received_.insert(received_.end(), buffer.begin(), buffer.begin() + n);
                    std::this_thread::sleep_for(pause);
                    continue;
                }
            }
            if (stop_) return;
            if (ready != 0) std::this_thread::sleep_for(10ms);
        }
    }

    std::atomic<bool> stop_{false};
    Bytes received_;
    std::thread thread_;  // last, so that it starts once the members above exist
};

// The port as it stood when the job raised RTS.
struct AtRts {
    termios settings{};
    int exclusive = -1;
    int second_lock_errno = 0;
    int lines = 0;
    int bytes_at_printer = -1;
    std::optional<std::string> lock;
};

// The emulated device's side of the modem lines and the driver, as a test sets
// it up and finds it afterwards.
struct Emulation {
    // As a port stands after opening, with the printer ready.
    int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
    int refuse_raising_rts = 0;  // errno, or 0 to accept
    int refuse_dropping_dtr = 0;
    int refuse_writes = 0;
    int refuse_output_queue = 0;
    // Bytes the driver still holds; unset, the kernel's own count answers.
    std::function<int()> output_queue;
    int output_queue_asked = 0;
    std::optional<AtRts> at_rts;
};

class EmulatedSerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* preload = std::getenv("LD_PRELOAD");
        ASSERT_THAT(preload ? preload : "", ::testing::HasSubstr("libumockdev-preload"))
            << "run this test under umockdev-wrapper, as ctest does";
        testbed_.reset(umockdev_testbed_new());
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_.get(), kDescription, &error)) << error->message;
        printer_ = umockdev_testbed_get_dev_fd(testbed_.get(), kDevice);
        ASSERT_GE(printer_, 0);

        handler_.reset(umockdev_ioctl_base_new());
        g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(&EmulatedSerialPort::on_ioctl), this);
        g_signal_connect(handler_.get(), "handle-write", G_CALLBACK(&EmulatedSerialPort::on_write), this);
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_.get(), kDevice, handler_.get(), &error)) << error->message;

        // The pty behind the device, opened past the emulation: the test reads the
        // port's settings here, and its descriptor is the one that stays open.
        port_path_ = ::ptsname(printer_);
        port_side_ = ::open(port_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(port_side_, 0);
    }

    void TearDown() override {
        if (port_side_ >= 0) ::close(port_side_);
        if (handler_) umockdev_testbed_detach_ioctl(testbed_.get(), kDevice, nullptr);
        handler_.reset();
        testbed_.reset();
    }

    void emulate(const std::function<void(Emulation&)>& change) {
        std::lock_guard lock(mutex_);
        change(emulation_);
    }
    Emulation seen() {
        std::lock_guard lock(mutex_);
        return emulation_;
    }
    bool port_left_open() const { return descriptors_open_on(port_path_) != 1; }
    // Bytes sent to the printer as the job's would be, but not by the job.
    bool sent_before(const Bytes& bytes) const {
        return ::write(port_side_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool port_left_exclusive() const {
        int exclusive = 0;
        return kernel_ioctl(port_side_, TIOCGEXCL, &exclusive) != 0 || exclusive != 0;
    }
    termios settings() const {
        termios tio{};
        ::tcgetattr(port_side_, &tio);
        return tio;
    }

    quorvel::Outcome print(std::string_view name, std::span<const std::uint8_t> job) {
        return print_serial(name, job, locks_.path());
    }

    int printer_ = -1;
    const LockFolder locks_;

private:
    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<EmulatedSerialPort*>(self)->answer_ioctl(client);
        return TRUE;
    }
    static gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* port = static_cast<EmulatedSerialPort*>(self);
        std::lock_guard lock(port->mutex_);
        if (port->emulation_.refuse_writes == 0) return FALSE;  // the pty takes it
        umockdev_ioctl_client_complete(client, -1, port->emulation_.refuse_writes);
        return TRUE;
    }

    void answer_ioctl(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        std::lock_guard lock(mutex_);
        switch (request) {
            case TIOCMGET:
            case TIOCMBIS:
            case TIOCMBIC:
            case TIOCMSET: return answer_modem_lines(client, request);
            case TIOCOUTQ:
                ++emulation_.output_queue_asked;
                if (emulation_.refuse_output_queue != 0)
                    return umockdev_ioctl_client_complete(client, -1, emulation_.refuse_output_queue);
                if (emulation_.output_queue) return answer_int(client, emulation_.output_queue());
                break;
        }
        pass_to_kernel(client);
    }

    void answer_modem_lines(UMockdevIoctlClient* client, unsigned long request) {
        GRef<UMockdevIoctlData> arg(
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), nullptr));
        if (!arg) return umockdev_ioctl_client_complete(client, -1, EFAULT);
        int& bits = *reinterpret_cast<int*>(arg->data);
        int& lines = emulation_.lines;
        if (request == TIOCMGET) {
            bits = lines;
            return umockdev_ioctl_client_complete(client, 0, 0);
        }
        constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;
        const int raised = request == TIOCMBIC ? 0 : bits & kOutputs;
        const int dropped = request == TIOCMBIS ? 0 : request == TIOCMBIC ? bits & kOutputs : ~bits & kOutputs;
        if ((raised & TIOCM_RTS) && emulation_.refuse_raising_rts != 0)
            return umockdev_ioctl_client_complete(client, -1, emulation_.refuse_raising_rts);
        if ((dropped & TIOCM_DTR) && emulation_.refuse_dropping_dtr != 0)
            return umockdev_ioctl_client_complete(client, -1, emulation_.refuse_dropping_dtr);
        lines = (lines | raised) & ~dropped;
        if ((raised & TIOCM_RTS) && !emulation_.at_rts) emulation_.at_rts = look_at_port();
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    AtRts look_at_port() const {
        AtRts at;
        ::tcgetattr(port_side_, &at.settings);
        kernel_ioctl(port_side_, TIOCGEXCL, &at.exclusive);
        if (::flock(port_side_, LOCK_EX | LOCK_NB) == 0)
            ::flock(port_side_, LOCK_UN);
        else
            at.second_lock_errno = errno;
        at.lines = emulation_.lines;
        at.bytes_at_printer = bytes_waiting(printer_);
        at.lock = locks_.contents("ttyUSB0");
        return at;
    }

    static void answer_int(UMockdevIoctlClient* client, int value) {
        GRef<UMockdevIoctlData> arg(
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), nullptr));
        if (!arg) return umockdev_ioctl_client_complete(client, -1, EFAULT);
        *reinterpret_cast<int*>(arg->data) = value;
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    static void pass_to_kernel(UMockdevIoctlClient* client) {
        GError* error = nullptr;
        int code = 0;
        int result = umockdev_ioctl_client_execute(client, &code, &error);
        if (error) {
            g_error_free(error);
            result = -1;
            code = EIO;
        }
        umockdev_ioctl_client_complete(client, result, code);
    }

    GRef<UMockdevTestbed> testbed_;
    GRef<UMockdevIoctlBase> handler_;
    std::string port_path_;
    int port_side_ = -1;
    std::mutex mutex_;
    Emulation emulation_;
};

TEST_F(EmulatedSerialPort, PrintsTheJobUnchangedUnderEitherFormOfTheName) {
    const Bytes job = every_byte_value();
    // One job after the other on the same port: the first must have let it go.
    for (const char* name : {"ttyUSB0", "/dev/ttyUSB0"}) {
        SCOPED_TRACE(name);
        PrinterReader printer(printer_);
        const auto outcome = print(name, job);
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(printer.finish(), job);
        EXPECT_FALSE(port_left_open());
        EXPECT_FALSE(port_left_exclusive());
        const int lines = seen().lines;
        EXPECT_TRUE(lines & TIOCM_RTS) << "RTS not held on";
        EXPECT_FALSE(lines & TIOCM_DTR) << "DTR not held off";
    }
}

TEST_F(EmulatedSerialPort, SetsUpTheLineBeforeRaisingRts) {
    const Bytes job = {0x1B, 0x40, 'O', 'K', '\n'};
    PrinterReader printer(printer_);
    const auto outcome = print(kDevice, job);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(printer.finish(), job);

    const auto at = seen().at_rts;
    ASSERT_TRUE(at) << "RTS never raised";
    EXPECT_EQ(at->bytes_at_printer, 0) << "bytes went out before RTS was raised";
    EXPECT_FALSE(at->lines & TIOCM_DTR) << "DTR still on when RTS was raised";
    EXPECT_EQ(at->exclusive, 1) << "port not opened exclusively";
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
    EXPECT_EQ(at->lock, pid) << "port not locked by the convention's lock file";
    EXPECT_EQ(at->second_lock_errno, EWOULDBLOCK) << "port not locked against other programs";

    const termios& tio = at->settings;
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(cfgetispeed(&tio), B115200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB) << "parity on";
    EXPECT_FALSE(tio.c_cflag & CSTOPB) << "2 stop bits";
    EXPECT_TRUE(tio.c_cflag & CRTSCTS) << "output does not wait for CTS";
    EXPECT_TRUE(tio.c_cflag & CLOCAL) << "a missing carrier would hang the port up";
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), 0u) << "XON/XOFF flow control on";
    EXPECT_EQ(tio.c_iflag & (INPCK | ISTRIP | ICRNL | INLCR | IGNCR | BRKINT | PARMRK), 0u);
    EXPECT_FALSE(tio.c_oflag & OPOST) << "output is post-processed";
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(EmulatedSerialPort, EmptyJobOpensRaisesRtsFlushesAndSucceeds) {
    const auto outcome = print(kDevice, {});
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    const auto emulation = seen();
    EXPECT_TRUE(emulation.at_rts) << "RTS never raised";
    EXPECT_GE(emulation.output_queue_asked, 1) << "never flushed";
    EXPECT_EQ(bytes_waiting(printer_), 0);
    EXPECT_FALSE(port_left_open());
}

TEST_F(EmulatedSerialPort, LargeJobTakenInPartsArrivesWholeAndInOrder) {
    // Far more than a pty holds, so the port takes it in many partial writes.
    const Bytes job = random_job(200 * 1024);
    PrinterReader printer(printer_, 4096);
    const auto outcome = print(kDevice, job);
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    const Bytes received = printer.finish();
    EXPECT_EQ(received.size(), job.size());
    EXPECT_TRUE(received == job) << "bytes lost, changed or out of order";
}

TEST_F(EmulatedSerialPort, SlowPrinterIsWaitedForWhileItKeepsTakingData) {
    // About 20 KiB/s: the job takes longer than the bound, but no single write waits that long.
    const Bytes job = random_job(140 * 1024);
    PrinterReader printer(printer_, 1024, 50ms);
    const auto start = Clock::now();
    const auto outcome = print(kDevice, job);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(printer.finish() == job);
    EXPECT_GT(took, kStallBound) << "the printer was not slow enough to show anything";
}

TEST_F(EmulatedSerialPort, PrinterHoldingCtsOffEndsTheJobAfterOneWriteBound) {
    // The printer takes nothing, as while it holds CTS off: the kernel's buffer
    // fills and the next write call waits out the bound.
    //
    // The printer's side of the pty takes its first 4 KiB on a worker of the kernel's, which a
    // loaded machine may run seconds late; the room that frees in the port then is progress,
    // and the job would rightly wait a second bound. Those 4 KiB are written before the job,
    // and the kernel says when it has taken them: from then on the port takes what the job
    // writes at once, or not at all.
    const Bytes before(4095, 0x0A);
    ASSERT_TRUE(sent_before(before));
    const auto deadline = Clock::now() + kStallBound;
    while (bytes_waiting(printer_) < static_cast<int>(before.size()) && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bytes_waiting(printer_), static_cast<int>(before.size())) << "the printer's side never took them";

    const Bytes job = random_job(200 * 1024);
    const auto start = Clock::now();
    const auto outcome = print(kDevice, job);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "failed to write whole buffer");
    EXPECT_GE(took, kStallBound);
    EXPECT_LT(took, kStallBound + kSlack);
    EXPECT_FALSE(port_left_open());

    PrinterReader printer(printer_);
    const Bytes received = printer.finish();
    ASSERT_GE(received.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), received.begin()));
    EXPECT_LT(received.size() - before.size(), job.size());
    EXPECT_TRUE(std::equal(received.begin() + before.size(), received.end(), job.begin()))
        << "what did arrive is not the job's start";
}

TEST_F(EmulatedSerialPort, FlushGivesUpWhenTheDriverStopsSending) {
    emulate([](Emulation& e) { e.output_queue = [] { return 64; }; });
    PrinterReader printer(printer_);
    const auto start = Clock::now();
    const auto outcome = print(kDevice, Bytes{0x1B, 0x40});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "failed to flush whole buffer");
    EXPECT_GE(took, kStallBound);
    EXPECT_LT(took, kStallBound + kSlack);
    EXPECT_FALSE(port_left_open());
}

TEST_F(EmulatedSerialPort, FlushWaitsUntilTheDriverHasSentEverything) {
    // The driver's queue empties slowly but steadily, over longer than the bound.
    constexpr auto kDrainTime = 6500ms;
    emulate([kDrainTime](Emulation& e) {
        e.output_queue = [kDrainTime, start = std::optional<Clock::time_point>()]() mutable {
            if (!start) start = Clock::now();
            const auto left = kDrainTime - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start);
            return static_cast<int>(std::max<std::int64_t>(0, left.count()));
        };
    });
    PrinterReader printer(printer_);
    const auto start = Clock::now();
    const auto outcome = print(kDevice, Bytes{0x1B, 0x40});
    const auto took = Clock::now() - start;
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_GE(took, kDrainTime) << "returned before the driver had sent everything";
    EXPECT_FALSE(port_left_open());
}

TEST_F(EmulatedSerialPort, FailuresOfTheLinesAndTheDriverEndTheJobAndCloseThePort) {
    struct Case {
        const char* what;
        std::function<void(Emulation&)> failure;
        std::string error;
        bool rts_raised;
    };
    const Case cases[] = {
        {"DTR cannot be held off", [](Emulation& e) { e.refuse_dropping_dtr = EIO; }, "COM error: Input/output error",
         false},
        {"RTS cannot be raised", [](Emulation& e) { e.refuse_raising_rts = ENODEV; }, "No such device", false},
        {"a write fails", [](Emulation& e) { e.refuse_writes = EIO; }, "Input/output error (os error 5)", true},
        {"the flush fails", [](Emulation& e) { e.refuse_output_queue = ENODEV; }, "No such device (os error 19)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emulate([&](Emulation& e) {
            e = Emulation{};
            c.failure(e);
        });
        PrinterReader printer(printer_);
        const auto outcome = print(kDevice, Bytes{0x1B, 0x40, 'O', 'K'});
        const Bytes received = printer.finish();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(seen().at_rts.has_value(), c.rts_raised);
        if (!c.rts_raised) {
            EXPECT_TRUE(received.empty()) << "bytes sent although RTS was never raised";
        }
        EXPECT_FALSE(port_left_open());
        EXPECT_FALSE(port_left_exclusive());
        EXPECT_FALSE(locks_.contents("ttyUSB0")) << "lock file left behind";
    }
}

// Another program's lock file keeps the job off the port altogether; one left by a
// process that is gone does not, and the job's own lock goes with the job.
TEST_F(EmulatedSerialPort, LockFilesOfOtherProgramsAreHonouredWhileTheirOwnersLive) {
    struct Case {
        const char* what;
        pid_t owner;        // 0: no lock file
        const char* error;  // null: printed
    };
    const Case cases[] = {
        {"no lock file", 0, nullptr},
        {"locked by a live process", ::getppid(), "COM error: Device or resource busy"},
        {"locked by a process that is gone", pid_of_a_process_gone(), nullptr},
    };
    const Bytes job = {0x1B, 0x40, 'O', 'K', '\n'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emulate([](Emulation& e) { e = Emulation{}; });
        if (c.owner != 0) locks_.lock("ttyUSB0", c.owner);
        const auto lock_before = locks_.contents("ttyUSB0");
        const termios before = settings();

        PrinterReader printer(printer_);
        const auto outcome = print(kDevice, job);
        const Bytes received = printer.finish();
        const Emulation emulation = seen();

        if (c.error) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), c.error);
            EXPECT_TRUE(received.empty());
            EXPECT_FALSE(emulation.at_rts) << "the port was set up";
            const termios after = settings();
            EXPECT_TRUE(before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                        before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                        cfgetospeed(&before) == cfgetospeed(&after) &&
                        std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0)
                << "the port's settings changed";
            EXPECT_EQ(locks_.contents("ttyUSB0"), lock_before) << "the other program's lock was touched";
            ::unlink(locks_.lock_of("ttyUSB0").c_str());
        } else {
            EXPECT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(received, job);
            EXPECT_FALSE(locks_.contents("ttyUSB0")) << "lock file left behind";
        }
        EXPECT_FALSE(port_left_open());
    }
}

}  // namespace
