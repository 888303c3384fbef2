// The one place where operating-system error codes become page-visible text.
#pragma once

#include <string>

namespace quorvel::printing {

// The system's message for an errno value, as the C library words it.
std::string os_message(int code);

// "<message> (os error <code>)", the form every transport reports OS failures in.
std::string os_error_text(int code);

}  // namespace quorvel::printing
