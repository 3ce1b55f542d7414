// The profile services on Windows: kernel32's profile functions, and the user's number
// format, the separators of the user's locale settings.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <string>

#include "host/private_profile/native_profile.h"

namespace kelvane {
namespace {

// One locale text, or the empty text when the locale does not give it.
std::string UserLocaleText(LCTYPE item) {
  char buffer[16] = {};  // the settings dialog allows at most three characters plus NUL
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
  return length > 1 ? std::string(buffer, length - 1) : std::string();
}

}  // namespace

// A user may clear the thousands separator in the settings; then the one that goes with
// the decimal sign stands in.
NumberFormat ReadUserNumberFormat() {
  return NumberFormatOf(UserLocaleText(LOCALE_SDECIMAL), UserLocaleText(LOCALE_STHOUSAND));
}

}  // namespace kelvane
