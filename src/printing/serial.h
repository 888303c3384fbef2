// Serial printer transport: one raw job to a printer on a serial port, such as a
// Bluetooth printer bound to /dev/rfcomm0 or a printer behind a USB-serial adapter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel::printing {

// Where programs that open serial ports leave their lock files (LCK..ttyUSB0).
inline constexpr std::string_view kSerialLockFolder = "/run/lock";

// The port an address names, as print_serial reads it before anything is opened: the
// device's path, and its lock file in the lock folder ("LCK..ttyUSB0"; empty when the
// path ends in '/').
struct SerialAddress {
    std::string device;
    std::string lock_file;
    bool operator==(const SerialAddress&) const = default;
};
Result<SerialAddress> read_serial_address(std::string_view address);
std::string lock_file_name(std::string_view device);

// Opens the port named by address ("/dev/ttyUSB0", or "ttyUSB0" for the same
// device), sets it to 115200 baud 8N1 with hardware flow control, raises RTS,
// writes the whole payload, waits until the driver has sent it and closes the
// port again, whatever the outcome. A port that a live process has locked in
// lock_folder is left alone; while the job runs, the port is locked there in
// turn when the folder lets us.
Outcome print_serial(std::string_view address, std::span<const std::uint8_t> payload,
                     std::string_view lock_folder = kSerialLockFolder);

}  // namespace quorvel::printing
