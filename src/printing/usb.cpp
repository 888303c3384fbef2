// USB printer transport over libusb: one job, one fresh device list, one opening.
#include "printing/usb.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quorvel::printing {
namespace {

// The job holds the app's main thread: a printer that never takes a transfer must not
// hold it for ever.
constexpr unsigned kTransferTimeoutMs = 10'000;
constexpr std::size_t kWriterBufferSize = 4096;
constexpr int kPrinterInterface = 0;

constexpr std::string_view kPrinterClassDriver = "usblp";
constexpr std::string_view kIncompatibleDriver = "incompatible driver is installed for this device";
constexpr std::string_view kNoSuchEndpoint = "specified endpoint does not exist on this interface";
constexpr std::string_view kInEndpoint = "incorrect endpoint direction";
constexpr std::string_view kNotBulk = "incorrect endpoint type";

std::string hex_upper(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string libusb_text(int error) { return libusb_strerror(error); }

Error not_found_error(const UsbPrinterAddress& printer) {
    return fail("USB printer not found for " + hex_upper(printer.vendor_id, 4) + ":" +
                hex_upper(printer.product_id, 4));
}
Error open_error(int error) { return fail("USB open error: " + libusb_text(error)); }
Error claim_error_text(std::string_view reason) { return fail("USB interface claim failed: " + std::string(reason)); }
Error claim_error(int error) { return claim_error_text(libusb_text(error)); }
Error endpoint_error(std::uint8_t endpoint, std::string_view reason) {
    return fail("USB endpoint 0x" + hex_upper(endpoint, 2) + " unavailable: " + std::string(reason));
}
Error write_error(int error) { return fail("USB write error: " + libusb_text(error)); }

struct ContextExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using UsbContext = std::unique_ptr<libusb_context, ContextExit>;

struct DeviceClose {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using OpenedDevice = std::unique_ptr<libusb_device_handle, DeviceClose>;

struct ConfigFree {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

// Releasing also hands the interface back to the kernel driver that auto-detach took it from.
class ClaimedInterface {
public:
    ClaimedInterface(libusb_device_handle* handle, int number) : handle_(handle), number_(number) {}
    ~ClaimedInterface() { libusb_release_interface(handle_, number_); }
    ClaimedInterface(const ClaimedInterface&) = delete;
    ClaimedInterface& operator=(const ClaimedInterface&) = delete;

private:
    libusb_device_handle* handle_;
    int number_;
};

// A context per job: its list is the bus as it is now, and no libusb thread outlives the job.
// A USB subsystem that cannot be used is a bus without printers.
UsbContext open_usb_context() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return nullptr;
    return UsbContext(context);
}

std::vector<UsbDevice> list_usb_devices(libusb_context* context) {
    std::vector<UsbDevice> devices;
    if (!context) return devices;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return devices;
    for (ssize_t i = 0; i < count; ++i) devices.emplace_back(list[i]);
    // The references now belong to the entries.
    libusb_free_device_list(list, 0);
    return devices;
}

// The kernel keeps what it knows of each interface in sysfs, in the folder named
// <bus>-<port>[.<port>...]:<configuration>.<interface>; reading it there asks nothing of the
// printer, which a request on the bus would.
std::optional<std::string> interface_folder(libusb_device* device, int configuration, int interface) {
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth <= 0) return std::nullopt;
    std::string path = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < depth; ++i) {
        if (i > 0) path += '.';
        path += std::to_string(ports[i]);
    }
    return path + ":" + std::to_string(configuration) + "." + std::to_string(interface);
}

std::optional<int> current_alt_setting(libusb_device* device, int configuration, int interface) {
    const auto folder = interface_folder(device, configuration, interface);
    if (!folder) return std::nullopt;
    std::ifstream attribute(*folder + "/bAlternateSetting");
    int setting = 0;
    if (attribute >> setting) return setting;
    return std::nullopt;
}

// The name of the kernel driver bound to the interface ("usblp", "usb-storage"…), or empty
// when it cannot be told.
std::string kernel_driver_name(libusb_device* device, int interface) {
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != 0) return {};
    const std::unique_ptr<libusb_config_descriptor, ConfigFree> config(raw);
    const auto folder = interface_folder(device, config->bConfigurationValue, interface);
    if (!folder) return {};
    std::error_code error;
    const std::filesystem::path driver = std::filesystem::read_symlink(*folder + "/driver", error);
    return error ? std::string() : driver.filename().string();
}

const libusb_interface_descriptor* current_setting(libusb_device* device, const libusb_config_descriptor& config,
                                                   int interface) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& candidate = config.interface[i];
        if (candidate.num_altsetting < 1 || candidate.altsetting[0].bInterfaceNumber != interface) continue;
        // Unknown means untouched since configuration, which selects setting 0.
        const int current = current_alt_setting(device, config.bConfigurationValue, interface).value_or(0);
        for (int k = 0; k < candidate.num_altsetting; ++k) {
            if (candidate.altsetting[k].bAlternateSetting == current) return &candidate.altsetting[k];
        }
        return nullptr;
    }
    return nullptr;
}

// The endpoint's maximum packet size, or why it cannot carry the job.
Result<std::uint16_t> bulk_out_packet_size(libusb_device* device, std::uint8_t address) {
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != 0) return fail(std::string(kNoSuchEndpoint));
    const std::unique_ptr<libusb_config_descriptor, ConfigFree> config(raw);

    const libusb_interface_descriptor* setting = current_setting(device, *config, kPrinterInterface);
    if (!setting) return fail(std::string(kNoSuchEndpoint));
    for (int i = 0; i < setting->bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting->endpoint[i];
        if (endpoint.bEndpointAddress != address) continue;
        if (address & LIBUSB_ENDPOINT_IN) return fail(std::string(kInEndpoint));
        if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) {
            return fail(std::string(kNotBulk));
        }
        return static_cast<std::uint16_t>(endpoint.wMaxPacketSize & 0x07FF);
    }
    return fail(std::string(kNoSuchEndpoint));
}

// Whole packets per transfer: a short packet ends a bulk transfer, so only the job's last
// transfer may hold one.
std::size_t writer_buffer_size(std::uint16_t packet_size) {
    if (packet_size == 0) return kWriterBufferSize;
    return (kWriterBufferSize + packet_size - 1) / packet_size * packet_size;
}

// Sends each buffer as it fills, as one bulk transfer waited for before the next, so a single
// transfer is in flight at a time; the partly filled last buffer waits for flush().
class BulkWriter {
public:
    BulkWriter(libusb_device_handle* handle, std::uint8_t endpoint, std::size_t capacity)
        : handle_(handle), endpoint_(endpoint), capacity_(capacity) {
        buffer_.reserve(capacity);
    }

    Outcome write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t take = std::min(bytes.size(), capacity_ - buffer_.size());
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            if (buffer_.size() == capacity_) {
                if (const int error = send(); error != 0) return write_error(error);
            }
        }
        return {};
    }

    Outcome flush() {
        if (buffer_.empty()) return {};
        if (const int error = send(); error != 0) return fail(usb_flush_error_text(error));
        return {};
    }

private:
    int send() {
        int sent = 0;
        const int error = libusb_bulk_transfer(handle_, endpoint_, buffer_.data(), static_cast<int>(buffer_.size()),
                                               &sent, kTransferTimeoutMs);
        if (error != 0) return error;
        // An OUT transfer that completes short has dropped the rest of the buffer.
        if (static_cast<std::size_t>(sent) != buffer_.size()) return LIBUSB_ERROR_IO;
        buffer_.clear();
        return 0;
    }

    libusb_device_handle* handle_;
    std::uint8_t endpoint_;
    std::size_t capacity_;
    std::vector<unsigned char> buffer_;
};

}  // namespace

void UsbDeviceRelease::operator()(libusb_device* device) const { libusb_unref_device(device); }

UsbDevice find_usb_device(std::vector<UsbDevice> devices, std::uint16_t vendor_id, std::uint16_t product_id) {
    for (UsbDevice& device : devices) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device.get(), &descriptor) == 0 && descriptor.idVendor == vendor_id &&
            descriptor.idProduct == product_id) {
            return std::move(device);
        }
        device.reset();
    }
    return nullptr;
}

std::string usb_flush_error_text(int libusb_error) { return "USB flush error: " + libusb_text(libusb_error); }

Outcome print_usb(std::string_view address, std::span<const std::uint8_t> payload) {
    Result<UsbPrinterAddress> parsed = parse_usb_address(address);
    if (!parsed) return std::move(parsed).take_error();
    const UsbPrinterAddress& printer = *parsed;

    // Declared in the order they are made, so they are released in the reverse one on every
    // path: writer, claimed interface, opened device, list entry, then the context.
    const UsbContext context = open_usb_context();
    const UsbDevice device = find_usb_device(list_usb_devices(context.get()), printer.vendor_id, printer.product_id);
    if (!device) return not_found_error(printer);

    libusb_device_handle* handle = nullptr;
    if (const int error = libusb_open(device.get(), &handle); error != 0) return open_error(error);
    const OpenedDevice opened(handle);

    // Linux usually binds its printer-class driver (usblp) to interface 0. The job borrows the
    // interface from it, and the release gives it back. Any other kernel driver there means the
    // identifiers name something else (a storage stick, a keyboard, a modem), and the job must
    // not be written into it; a driver that cannot be named is not taken for usblp.
    // Another program's claim through usbfs does not count as a kernel driver: the claim
    // itself reports it as busy.
    if (libusb_kernel_driver_active(handle, kPrinterInterface) == 1) {
        if (kernel_driver_name(device.get(), kPrinterInterface) != kPrinterClassDriver) {
            return claim_error_text(kIncompatibleDriver);
        }
        // Where libusb cannot detach, the claim reports the refusal.
        (void)libusb_set_auto_detach_kernel_driver(handle, 1);
    }
    if (const int error = libusb_claim_interface(handle, kPrinterInterface); error != 0) return claim_error(error);
    const ClaimedInterface claimed(handle, kPrinterInterface);

    const Result<std::uint16_t> packet_size = bulk_out_packet_size(device.get(), printer.endpoint);
    if (!packet_size) return endpoint_error(printer.endpoint, packet_size.error());

    BulkWriter writer(handle, printer.endpoint, writer_buffer_size(*packet_size));
    if (Outcome written = writer.write(payload); !written) return written;
    return writer.flush();
}

}  // namespace quorvel::printing
