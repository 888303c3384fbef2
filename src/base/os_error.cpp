/*
 * Produces untranslated C-locale messages for errno values. One lazily created C locale serves
 * both strerror_l and the UntranslatedMessages guard, which sets that locale for the calling
 * thread and restores the previous one.
 */
#include "base/os_error.h"

#include <cstring>

namespace quorvel::base {
namespace {

locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

UntranslatedMessages::UntranslatedMessages() : previous_(uselocale(c_locale())) {}

UntranslatedMessages::~UntranslatedMessages() { uselocale(previous_); }

std::string os_message(int code) { return strerror_l(code, c_locale()); }

std::string os_error_text(int code) { return os_message(code) + " (os error " + std::to_string(code) + ")"; }

}  // namespace quorvel::base
