// A "bluetooth" job from the application's page, through the real program, to a serial
// port: umockdev's emulated /dev/ttyUSB0, a pseudo-terminal whose far end this test reads as
// the printer, with the modem lines a pseudo-terminal lacks answered here. The program
// inherits the preload and the testbed's folder, so the test runs under umockdev-wrapper.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "e2e/print_page.h"
#include "printing/serial_port_checks.h"

namespace quorvel::e2e {
namespace {

using printing::testing::kEmulatedPort;
using printing::testing::kEmulatedPortDescription;

std::string serial_args(const std::string& address, const std::string& payload_js) {
    return "{connexionType: 'bluetooth', printerAddress: '" + address + "', payload: " + payload_js + "}";
}

// The port's modem lines: set and read as a serial driver would; every other request goes
// to the pseudo-terminal's own driver.
gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    int& lines = *static_cast<int*>(data);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET) {
        UMockdevIoctlData* arg =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), nullptr);
        int& bits = *reinterpret_cast<int*>(arg->data);
        if (request == TIOCMGET)
            bits = lines;
        else if (request == TIOCMBIS)
            lines |= bits;
        else if (request == TIOCMBIC)
            lines &= ~bits;
        else
            lines = bits;
        g_object_unref(arg);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    int code = 0;
    GError* error = nullptr;
    const int result = umockdev_ioctl_client_execute(client, &code, &error);
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, error ? -1 : result, error ? EIO : code);
    return TRUE;
}

std::vector<std::uint8_t> read_available(int fd, std::size_t want, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> received;
    wait_until(
        [&] {
            std::uint8_t buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                received.insert(received.end(), buffer, buffer + n);
            return received.size() >= want;
        },
        timeout);
    return received;
}

TEST(PrintFromTheApplication, BluetoothJobsReachTheSerialPort) {
    // As for the USB row: no session bus, so that GLib does not fork under the preload.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-e2e-bus", 1);
    UMockdevTestbed* testbed = umockdev_testbed_new();
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, kEmulatedPortDescription, &error)) << error->message;
    int lines = TIOCM_CTS | TIOCM_DSR;  // the printer is ready
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(on_ioctl), &lines);
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, kEmulatedPort, handler, &error)) << error->message;
    const int printer = umockdev_testbed_get_dev_fd(testbed, kEmulatedPort);
    ASSERT_GE(printer, 0);
    fcntl(printer, F_SETFL, fcntl(printer, F_GETFL) | O_NONBLOCK);

    ApplicationPage page;
    ASSERT_TRUE(page.shown());

    // Both spellings of the port name reach the same device.
    for (const char* name : {"ttyUSB0", "/dev/ttyUSB0"}) {
        EXPECT_EQ(page.call("print_document", serial_args(name, pattern_js(3000))), resolved(nullptr)) << name;
        EXPECT_EQ(read_available(printer, 3000, bounds().page), pattern(3000)) << name;
        EXPECT_TRUE(lines & TIOCM_RTS) << "raised for the job";
        EXPECT_FALSE(lines & TIOCM_DTR) << "held off";
    }

    EXPECT_EQ(page.call("print_document", serial_args("ttyUSB9", "[27, 64]")),
              rejected("COM error: No such file or directory"));

    umockdev_testbed_detach_ioctl(testbed, kEmulatedPort, nullptr);
    g_object_unref(handler);
    g_object_unref(testbed);
}

}  // namespace
}  // namespace quorvel::e2e
