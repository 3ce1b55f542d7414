// The profile services on POSIX: our stand-ins for the profile functions, and the user's
// number format, the separators of the LC_NUMERIC locale that the environment names, read
// through a locale object of our own.
#include <langinfo.h>
#include <locale.h>

#include "host/private_profile/native_profile.h"

namespace kelvane {

NumberFormat ReadUserNumberFormat() {
  NumberFormat format;
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return format;
  const char* decimal = nl_langinfo_l(RADIXCHAR, user);
  const char* thousands = nl_langinfo_l(THOUSEP, user);
  if (decimal != nullptr && *decimal != '\0') format.decimal = std::string(decimal);
  if (thousands != nullptr && *thousands != '\0') {
    format.thousands = std::string(thousands);
  } else {
    // The C locale names no thousands separator; take the one that goes with its decimal
    // point, as every desktop locale has one.
    format.thousands = std::string(1, format.decimal == "," ? '.' : ',');
  }
  freelocale(user);
  return format;
}

ProfileServices& NativeProfileServices() {
  static NativeProfiles<ProfileServices> services;
  return services;
}

}  // namespace kelvane
