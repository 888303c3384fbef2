// The serial port address reader: what reads names an absolute device path that reads to
// itself, and a lock file name in the lock folder itself (never a path elsewhere).
#include "fuzz_check.h"
#include "printing/serial.h"

using quorvel::fuzz::shown;
using quorvel::printing::read_serial_address;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorvel::fuzz::text_of(data, size);
    auto read = read_serial_address(text);
    FUZZ_CHECK(read.ok() == (text.find('\0') == std::string_view::npos), shown(text));
    if (!read) return 0;
    FUZZ_CHECK(read->device.starts_with('/') && read->device.ends_with(text), shown(text));
    auto again = read_serial_address(read->device);
    FUZZ_CHECK(again.ok() && *again == *read, shown(text) + " -> " + shown(read->device));
    const std::string& lock = read->lock_file;
    FUZZ_CHECK(lock.empty() == read->device.ends_with('/'), shown(text));
    FUZZ_CHECK(lock.empty() || (lock.starts_with("LCK..") && lock.find('/') == std::string::npos), shown(lock));
    return 0;
}
