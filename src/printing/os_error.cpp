#include "printing/os_error.h"

#include <cstring>

namespace quorvel::printing {

std::string os_message(int code) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return message;
}

std::string os_error_text(int code) {
    return os_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace quorvel::printing
