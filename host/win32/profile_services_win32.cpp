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

NumberFormat ReadUserNumberFormat() {
  NumberFormat format;
  const std::string decimal = UserLocaleText(LOCALE_SDECIMAL);
  const std::string thousands = UserLocaleText(LOCALE_STHOUSAND);
  if (!decimal.empty()) format.decimal = decimal;
  // A user may clear the thousands separator in the settings; then the one that goes with
  // the decimal sign stands in, as a number may still be written with it.
  if (!thousands.empty()) {
    format.thousands = thousands;
  } else {
    // (Assigned as one character: GCC 12 warns falsely about copying a literal here.)
    format.thousands.assign(1, format.decimal == "," ? '.' : ',');
  }
  return format;
}

ProfileServices& NativeProfileServices() {
  static NativeProfiles<ProfileServices> services;
  return services;
}

}  // namespace kelvane
