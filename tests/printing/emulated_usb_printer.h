// USB printers emulated below libusb with umockdev: each printer's descriptors live in the
// testbed's sysfs, and an in-process handler answers libusb's usbdevfs ioctls (claim, release,
// driver detach and attach, bulk URBs) the way the kernel does, recording what the printer
// was sent. The test process must run under umockdev's preload library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace quorvel::testing {

struct EmulatedEndpoint {
    std::uint8_t address;
    std::uint8_t type = 2;  // bmAttributes transfer type: 2 bulk, 3 interrupt
    std::uint16_t max_packet_size = 512;
};

struct EmulatedPrinterSetup {
    std::uint16_t vendor_id = 0x04B8;
    std::uint16_t product_id = 0x0E15;
    // Interface 0's alternate settings in order, each with its endpoints.
    std::vector<std::vector<EmulatedEndpoint>> alt_settings = {{{0x01}, {0x82}}};
    int current_alt_setting = 0;
    // Who holds interface 0 when the printer is plugged in: nobody (""), the kernel's
    // printer-class driver ("usblp"), another kernel driver ("usb-storage", "usbhid",
    // "cdc_acm"…), or another program through usbfs ("usbfs"). The kernel shows it in sysfs
    // as the interface's "driver" link, and answers USBDEVFS_GETDRIVER with it.
    std::string interface_driver;
};

// How the printer treats one bulk transfer.
enum class TransferFate {
    kComplete,      // takes every byte
    kNever,         // never completes; only a discard gets it back
    kShort,         // reports half the bytes taken and success
    kUnplugMidway,  // the printer is pulled out while the transfer is in flight
};

struct ReceivedTransfer {
    std::uint8_t endpoint;
    std::vector<std::uint8_t> bytes;
};

class EmulatedUsbPrinter {
public:
    // root: the testbed's folder, where the printer's sysfs entries live.
    EmulatedUsbPrinter(EmulatedPrinterSetup setup, int port, std::string root);
    ~EmulatedUsbPrinter();
    EmulatedUsbPrinter(const EmulatedUsbPrinter&) = delete;
    EmulatedUsbPrinter& operator=(const EmulatedUsbPrinter&) = delete;

    // The fate of the transfer with this index, counting from 0; the others complete.
    void set_fate(std::size_t transfer, TransferFate fate);

    int bus() const { return 1; }
    int address() const { return port_ + 1; }
    std::string device_node() const;
    std::string syspath() const;
    std::string sysfs_record() const;
    UMockdevIoctlBase* handler() const { return handler_; }

    // What the printer took, transfer by transfer.
    std::vector<ReceivedTransfer> transfers() const;
    std::vector<std::uint8_t> received() const;
    // What happened to the device, in order: "open", "detach usblp", "claim 0",
    // "discard", "unplugged", "release 0", "attach usblp", "close".
    std::vector<std::string> events() const;
    // The driver interface 0 is bound to now, as sysfs shows it ("" for none).
    std::string bound_driver() const;
    // Whether every opening of the device node has been closed (notes "close" for each).
    bool wait_until_closed(std::chrono::milliseconds limit);

private:
    static int on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static void on_connected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self);

    int handle(UMockdevIoctlClient* client);
    int claim(unsigned interface);
    int submit(UMockdevIoctlData* urb_data);
    int discard(unsigned long urb_address);
    bool has_out_endpoint(std::uint8_t address) const;
    void record(std::string event);
    std::string interface_name() const;
    void bind(std::string driver);

    const EmulatedPrinterSetup setup_;
    const int port_;
    const std::string root_;
    UMockdevIoctlBase* handler_;

    struct Client {
        UMockdevIoctlClient* client;
        bool closed;
    };

    mutable std::mutex mutex_;
    std::vector<Client> clients_;
    std::string driver_;  // bound to interface 0 apart from our own claim
    std::set<unsigned> claimed_;
    bool unplugged_ = false;
    std::size_t submitted_ = 0;
    std::map<std::size_t, TransferFate> fates_;
    std::vector<UMockdevIoctlData*> in_flight_;
    std::deque<UMockdevIoctlData*> reapable_;
    std::vector<ReceivedTransfer> transfers_;
    std::vector<std::string> events_;
};

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Whether this process runs under umockdev's preload, without which libusb sees the real bus.
    static bool preloaded();

    // Each printer gets the next port of bus 1: 1-1, 1-2, ...
    EmulatedUsbPrinter& plug(EmulatedPrinterSetup setup = {});
    void unplug(EmulatedUsbPrinter& printer);

private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<EmulatedUsbPrinter>> printers_;
    std::set<const EmulatedUsbPrinter*> unplugged_;
    int next_port_ = 1;
};

}  // namespace quorvel::testing
