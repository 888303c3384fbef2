/*
 * Emulates one USB printer for libusb under umockdev. The printer's device and interface records
 * are added to the testbed's sysfs, and its usbfs ioctls are answered in process. handle() takes
 * every ioctl under one mutex and dispatches to claim, submit and discard. These share the claim
 * set, the bound driver, the unplugged flag and the URB queues, and every change is logged to
 * events_. Submitted bulk URBs get the fate set for their index. Completed ones wait in reapable_
 * until a reap ioctl hands them back in order. UsbTestbed checks the preload, gives each printer
 * the next port, and detaches handlers before the testbed goes away.
 */
#include "emulated_usb_printer.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {
namespace {

std::uint8_t low(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t high(unsigned value) { return static_cast<std::uint8_t>(value >> 8); }

// The device descriptor followed by its one configuration, as the kernel shows them in sysfs.
std::vector<std::uint8_t> descriptors(const EmulatedPrinterSetup& setup) {
    // The 18-byte device descriptor, with the vendor and product ids stored low byte first.
    std::vector<std::uint8_t> bytes = {
        18,
        1,
        0x00,
        0x02,
        0,
        0,
        0,
        64,
        low(setup.vendor_id),
        high(setup.vendor_id),
        low(setup.product_id),
        high(setup.product_id),
        0x00,
        0x01,
        0,
        0,
        0,
        1,
    };
    std::vector<std::uint8_t> config = {9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
    // Each alternate setting adds an interface descriptor with the setting's index and endpoint
    // count, followed by one 7-byte descriptor per endpoint.
    for (std::size_t alt = 0; alt < setup.alt_settings.size(); ++alt) {
        const auto& endpoints = setup.alt_settings[alt];
        // Printer class, printer subclass, bidirectional.
        config.insert(config.end(), {9, 4, 0, static_cast<std::uint8_t>(alt),
                                     static_cast<std::uint8_t>(endpoints.size()), 7, 1, 2, 0});
        for (const EmulatedEndpoint& endpoint : endpoints) {
            config.insert(config.end(), {7, 5, endpoint.address, endpoint.type, low(endpoint.max_packet_size),
                                         high(endpoint.max_packet_size), 0});
        }
    }
    // Patches the configuration's total length once everything is appended. For the default
    // setting with two endpoints, 9 + 9 + 2 × 7 = 32, so bytes 2 and 3 become 32 and 0.
    config[2] = low(static_cast<unsigned>(config.size()));
    config[3] = high(static_cast<unsigned>(config.size()));
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        // Two uppercase hex digits per byte, with no separators; digits has room for the two
        // digits and the terminator.
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// Output longer than 255 characters is cut off by snprintf.
std::string formatted(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

usbdevfs_urb* urb_of(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

}  // namespace

// driver_ starts as the setup's interface_driver and then follows bind().
EmulatedUsbPrinter::EmulatedUsbPrinter(EmulatedPrinterSetup setup, int port, std::string root)
    : setup_(std::move(setup)),
      port_(port),
      root_(std::move(root)),
      handler_(umockdev_ioctl_base_new()),
      driver_(setup_.interface_driver) {
    // Both signals carry this as user data, so the destructor disconnects them before the printer
    // goes away.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbPrinter::on_ioctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(&EmulatedUsbPrinter::on_connected), this);
}

// Drops the references this object took for held URBs and connected clients.
EmulatedUsbPrinter::~EmulatedUsbPrinter() {
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
    for (UMockdevIoctlData* urb : in_flight_) g_object_unref(urb);
    for (UMockdevIoctlData* urb : reapable_) g_object_unref(urb);
    for (const Client& client : clients_) g_object_unref(client.client);
}

void EmulatedUsbPrinter::set_fate(std::size_t transfer, TransferFate fate) {
    std::lock_guard lock(mutex_);
    fates_[transfer] = fate;
}

// Bus 1 with address port + 1; port 1 gives "/dev/bus/usb/001/002".
std::string EmulatedUsbPrinter::device_node() const { return formatted("/dev/bus/usb/%03d/%03d", bus(), address()); }

// Port 1 gives "/sys/devices/pci0000:00/usb1/1-1".
std::string EmulatedUsbPrinter::syspath() const {
    return formatted("/sys/devices/pci0000:00/usb1/%d-%d", bus(), port_);
}

// Builds two umockdev records separated by a blank line: the USB device, then its interface 0.
// substr(4) drops "/sys" from the P: path and substr(5) drops "/dev/" from the N: node. H: carries
// the binary descriptors as hex.
std::string EmulatedUsbPrinter::sysfs_record() const {
    const std::string node = device_node();
    // A: values are escaped text, so "\\n" is the newline the kernel ends each attribute with.
    std::string record = "P: " + syspath().substr(4) + "\n";
    record += "N: " + node.substr(5) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + node + "\n";
    record += formatted("E: BUSNUM=%03d\nE: DEVNUM=%03d\n", bus(), address());
    record += formatted("A: busnum=%d\\n\nA: devnum=%d\\n\n", bus(), address());
    record += formatted("A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", setup_.vendor_id, setup_.product_id);
    record += "A: speed=480\\n\nA: bConfigurationValue=1\\n\nA: bNumInterfaces= 1\\n\n";
    record += "H: descriptors=" + hex(descriptors(setup_)) + "\n\n";
    record += "P: " + syspath().substr(4) + "/" + interface_name() + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
    // %2d pads with a space, so setting 0 is written as " 0".
    record += formatted("A: bInterfaceNumber=00\\n\nA: bAlternateSetting=%2d\\n\n", setup_.current_alt_setting);
    if (!setup_.interface_driver.empty()) {
        record += "L: driver=../../../../../bus/usb/drivers/" + setup_.interface_driver + "\n";
    }
    return record;
}

// Port 1 gives "1-1:1.0", the name of interface 0 of configuration 1.
std::string EmulatedUsbPrinter::interface_name() const { return formatted("%d-%d:1.0", bus(), port_); }

// The kernel's view follows: sysfs links the interface to its driver while one is bound.
void EmulatedUsbPrinter::bind(std::string driver) {
    driver_ = std::move(driver);
    const std::string link = root_ + syspath() + "/" + interface_name() + "/driver";
    ::unlink(link.c_str());
    if (!driver_.empty()) {
        const std::string target = "../../../../../bus/usb/drivers/" + driver_;
        if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + link);
    }
}

// Reads the link from disk rather than driver_. A target ending in "/usblp" gives "usblp", and a
// missing link gives "".
std::string EmulatedUsbPrinter::bound_driver() const {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(root_ + syspath() + "/" + interface_name() + "/driver", error);
    return error ? std::string() : target.filename().string();
}

std::vector<ReceivedTransfer> EmulatedUsbPrinter::transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

// Goes through transfers(), which takes the lock itself, so this method must not hold it.
std::vector<std::uint8_t> EmulatedUsbPrinter::received() const {
    std::vector<std::uint8_t> bytes;
    for (const ReceivedTransfer& transfer : transfers()) {
        bytes.insert(bytes.end(), transfer.bytes.begin(), transfer.bytes.end());
    }
    return bytes;
}

std::vector<std::string> EmulatedUsbPrinter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Polls every 5 ms and releases the lock while sleeping so ioctls can proceed. Each client is
// marked closed, and "close" is logged, once. With no clients at all it returns true at once.
bool EmulatedUsbPrinter::wait_until_closed(std::chrono::milliseconds limit) {
    // umockdev notes a closed client in its "connected" property but emits no signal for it
    // here, so the property is polled.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            bool all_closed = true;
            for (Client& client : clients_) {
                if (!client.closed && !umockdev_ioctl_client_get_connected(client.client)) {
                    client.closed = true;
                    record("close");
                }
                all_closed = all_closed && client.closed;
            }
            if (all_closed) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Every caller already holds mutex_.
void EmulatedUsbPrinter::record(std::string event) { events_.push_back(std::move(event)); }

// handle() returns TRUE on every path, so umockdev treats every ioctl as answered here.
int EmulatedUsbPrinter::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<EmulatedUsbPrinter*>(self)->handle(client);
}

void EmulatedUsbPrinter::on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* printer = static_cast<EmulatedUsbPrinter*>(self);
    std::lock_guard lock(printer->mutex_);
    // The client is referenced so wait_until_closed can poll it later; the destructor releases it.
    printer->clients_.push_back({static_cast<UMockdevIoctlClient*>(g_object_ref(client)), false});
    // A new opening starts without claims, as with a fresh usbfs file.
    printer->claimed_.clear();
    printer->record("open");
}

bool EmulatedUsbPrinter::has_out_endpoint(std::uint8_t address) const {
    // Looks only at the current alternate setting; at() throws if current_alt_setting is out of
    // range. An OUT endpoint is one without bit 0x80, so with the default setting only 0x01
    // passes.
    const auto& setting = setup_.alt_settings.at(static_cast<std::size_t>(setup_.current_alt_setting));
    for (const EmulatedEndpoint& endpoint : setting) {
        if (endpoint.address == address && !(address & 0x80)) return true;
    }
    return false;
}

// Answers with 0 or the errno the kernel's usbfs would give.
int EmulatedUsbPrinter::claim(unsigned interface) {
    if (interface != 0) return ENOENT;
    if (!driver_.empty()) return EBUSY;
    if (claimed_.insert(interface).second) record("claim 0");
    return 0;
}

int EmulatedUsbPrinter::submit(UMockdevIoctlData* urb_data) {
    usbdevfs_urb* urb = urb_of(urb_data);
    // The checks run in order: wrong type or endpoint gives ENOENT, an unclaimed interface gives
    // EINVAL, and an unreadable buffer gives EFAULT. A rejected URB uses up no fate index.
    if (urb->type != USBDEVFS_URB_TYPE_BULK || !has_out_endpoint(urb->endpoint)) return ENOENT;
    if (!claimed_.count(0)) return EINVAL;
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), urb->buffer_length, nullptr);
    if (!buffer) return EFAULT;
    urb = urb_of(urb_data);
    std::vector<std::uint8_t> bytes(buffer->data, buffer->data + urb->buffer_length);

    // The index is the count of accepted submissions, so set_fate(1, kNever) makes the second
    // accepted URB hang.
    const auto fate = fates_.find(submitted_++);
    switch (fate == fates_.end() ? TransferFate::kComplete : fate->second) {
        case TransferFate::kComplete:
            urb->status = 0;
            urb->actual_length = urb->buffer_length;
            transfers_.push_back({urb->endpoint, std::move(bytes)});
            break;
        case TransferFate::kShort:
            urb->status = 0;
            // Integer halving, so a 7-byte transfer reports 3 bytes and only those 3 are recorded.
            urb->actual_length = urb->buffer_length / 2;
            bytes.resize(static_cast<std::size_t>(urb->actual_length));
            transfers_.push_back({urb->endpoint, std::move(bytes)});
            break;
        case TransferFate::kNever:
            // Held with its own reference and recorded nowhere, until discard() moves it to the
            // reap queue.
            in_flight_.push_back(static_cast<UMockdevIoctlData*>(g_object_ref(urb_data)));
            return 0;
        case TransferFate::kUnplugMidway:
            // The host controller gives back what was in flight when the device went away.
            urb->status = -ESHUTDOWN;
            urb->actual_length = 0;
            // The bytes are not recorded. From now on every non-reap ioctl answers ENODEV, but
            // this URB can still be reaped with its shutdown status.
            unplugged_ = true;
            record("unplugged");
            break;
    }
    // The queue keeps a reference until a reap hands the URB back.
    reapable_.push_back(static_cast<UMockdevIoctlData*>(g_object_ref(urb_data)));
    return 0;
}

// Finds a held URB by its address in the client's process and gives it back as cancelled with
// -ENOENT. A URB that is not held answers EINVAL. The loop returns right after the erase, so the
// invalidated iterator is never used.
int EmulatedUsbPrinter::discard(unsigned long urb_address) {
    for (auto it = in_flight_.begin(); it != in_flight_.end(); ++it) {
        if ((*it)->client_addr != urb_address) continue;
        urb_of(*it)->status = -ENOENT;
        urb_of(*it)->actual_length = 0;
        reapable_.push_back(*it);
        in_flight_.erase(it);
        record("discard");
        return 0;
    }
    return EINVAL;
}

int EmulatedUsbPrinter::handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // argument() maps size bytes at the ioctl's argument pointer into this process, or yields
    // nullptr.
    const auto argument = [arg](std::size_t size) -> void* {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
        return data ? data->data : nullptr;
    };
    // A non-zero errno completes the call with -1 and that errno; 0 completes it with 0.
    const auto answer = [client](int error) {
        umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
        return TRUE;
    };

    std::lock_guard lock(mutex_);
    const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
    // After an unplug only reaps are answered, so the client can still collect the URBs given
    // back.
    if (unplugged_ && !reap) return answer(ENODEV);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            const std::uint32_t caps =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            std::memcpy(argument(sizeof caps), &caps, sizeof caps);
            return answer(0);
        }
        case USBDEVFS_CLAIMINTERFACE: return answer(claim(*static_cast<unsigned*>(argument(sizeof(unsigned)))));
        case USBDEVFS_DISCONNECT_CLAIM: {
            const auto* request_data =
                static_cast<usbdevfs_disconnect_claim*>(argument(sizeof(usbdevfs_disconnect_claim)));
            // IF_DRIVER detaches only the named driver, EXCEPT_DRIVER detaches only other drivers,
            // and neither flag detaches any driver. The claim then answers EBUSY if a driver
            // stayed bound.
            if (request_data->interface == 0 && !driver_.empty()) {
                const bool named = driver_ == request_data->driver;
                const bool detach = (request_data->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER)       ? named
                                    : (request_data->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) ? !named
                                                                                                      : true;
                if (detach) {
                    record("detach " + driver_);
                    bind("");
                }
            }
            return answer(claim(request_data->interface));
        }
        case USBDEVFS_RELEASEINTERFACE: {
            const unsigned interface = *static_cast<unsigned*>(argument(sizeof(unsigned)));
            // Releasing an interface that is not claimed answers EINVAL.
            if (!claimed_.erase(interface)) return answer(EINVAL);
            record("release " + std::to_string(interface));
            return answer(0);
        }
        case USBDEVFS_GETDRIVER: {
            auto* request_data = static_cast<usbdevfs_getdriver*>(argument(sizeof(usbdevfs_getdriver)));
            if (request_data->interface != 0 || driver_.empty()) return answer(ENODATA);
            // The name is cut to fit the request's driver buffer.
            std::snprintf(request_data->driver, sizeof request_data->driver, "%s", driver_.c_str());
            return answer(0);
        }
        case USBDEVFS_IOCTL: {
            const auto* request_data = static_cast<usbdevfs_ioctl*>(argument(sizeof(usbdevfs_ioctl)));
            if (request_data->ifno != 0) return answer(EINVAL);
            if (request_data->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                if (driver_.empty()) return answer(ENODATA);
                record("detach " + driver_);
                bind("");
                return answer(0);
            }
            if (request_data->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
                // Reconnecting fails while a driver is bound or our claim stands. "usbfs" and ""
                // are never rebound, so they stay unbound after a detach.
                if (!driver_.empty() || claimed_.count(0)) return answer(EBUSY);
                // The kernel probes its drivers again; the one that had the interface takes it back.
                if (!setup_.interface_driver.empty() && setup_.interface_driver != "usbfs") {
                    bind(setup_.interface_driver);
                    record("attach " + driver_);
                }
                return answer(0);
            }
            return answer(ENOTTY);
        }
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData* urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            return answer(urb ? submit(urb) : EFAULT);
        }
        // The argument itself is the URB's address in the client's process.
        case USBDEVFS_DISCARDURB: return answer(discard(*reinterpret_cast<unsigned long*>(arg->data)));
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            // Both reap requests answer at once, with EAGAIN when nothing is queued, or ENODEV
            // after an unplug. URBs come back in the order they completed.
            if (reapable_.empty()) return answer(unplugged_ ? ENODEV : EAGAIN);
            UMockdevIoctlData* urb = reapable_.front();
            reapable_.pop_front();
            UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            // Points the client's pointer slot at the reaped URB; the unref then drops the queue's
            // reference.
            umockdev_ioctl_data_set_ptr(slot, 0, urb);
            g_object_unref(urb);
            return answer(0);
        }
        default: return answer(ENOTTY);
    }
}

UsbTestbed::UsbTestbed() {
    // Without the preload, libusb would see the real bus, so this refuses to build a testbed.
    if (!preloaded()) {
        throw std::runtime_error("run under umockdev-wrapper (LD_PRELOAD=libumockdev-preload.so.0)");
    }
    testbed_ = umockdev_testbed_new();
}

// Handlers of printers still plugged are detached before the testbed is released. The printers
// themselves are destroyed last.
UsbTestbed::~UsbTestbed() {
    for (const auto& printer : printers_) {
        if (!unplugged_.count(printer.get())) {
            umockdev_testbed_detach_ioctl(testbed_, printer->device_node().c_str(), nullptr);
        }
    }
    g_object_unref(testbed_);
    printers_.clear();
}

bool UsbTestbed::preloaded() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

EmulatedUsbPrinter& UsbTestbed::plug(EmulatedPrinterSetup setup) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);  // a copy of our own
    // The port is taken before plugging, so a failed plug still uses up its port number. root is
    // copied into the printer's string before g_free.
    auto printer = std::make_unique<EmulatedUsbPrinter>(std::move(setup), next_port_++, root);
    g_free(root);
    GError* error = nullptr;
    // The sysfs record must exist before the handler is attached to its device node. Either
    // failure throws with umockdev's message.
    if (!umockdev_testbed_add_from_string(testbed_, printer->sysfs_record().c_str(), &error) ||
        !umockdev_testbed_attach_ioctl(testbed_, printer->device_node().c_str(), printer->handler(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot plug the emulated printer: " + message);
    }
    printers_.push_back(std::move(printer));
    return *printers_.back();
}

void UsbTestbed::unplug(EmulatedUsbPrinter& printer) {
    // A second unplug of the same printer does nothing. The printer object stays owned by the
    // testbed, so references to it stay valid and its transfers and events stay readable.
    if (!unplugged_.insert(&printer).second) return;
    umockdev_testbed_detach_ioctl(testbed_, printer.device_node().c_str(), nullptr);
    umockdev_testbed_remove_device(testbed_, printer.syspath().c_str());
}

}  // namespace quorvel::testing
