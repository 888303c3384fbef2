// The one place where operating-system error codes become page-visible text.
#pragma once

#include <locale.h>

#include <string>

namespace quorvel::base {

// The system's message for an errno value, as the C library words it, in English
// whatever the user's locale (pages expect the shell's texts in English).
std::string os_message(int code);

// "<message> (os error <code>)", the form every transport reports OS failures in.
std::string os_error_text(int code);

// While alive, the C library's messages on this thread are the untranslated ones.
class UntranslatedMessages {
public:
    UntranslatedMessages();
    ~UntranslatedMessages();
    UntranslatedMessages(const UntranslatedMessages&) = delete;
    UntranslatedMessages& operator=(const UntranslatedMessages&) = delete;

private:
    locale_t previous_;
};

}  // namespace quorvel::base
