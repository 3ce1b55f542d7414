// The profile services on POSIX: our stand-ins for the profile functions, and the user's
// number format, the separators of the LC_NUMERIC locale that the environment names, read
// through a locale object of our own.
#include <langinfo.h>
#include <locale.h>

#include "host/private_profile/native_profile.h"

namespace kelvane {

NumberFormat ReadUserNumberFormat() {
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return NumberFormat();
  const char* decimal = nl_langinfo_l(RADIXCHAR, user);
  const char* thousands = nl_langinfo_l(THOUSEP, user);
  // The C locale names no thousands separator: the one that goes with its decimal point
  // stands in, as every desktop locale has one.
  const NumberFormat format =
      NumberFormatOf(decimal != nullptr ? decimal : "", thousands != nullptr ? thousands : "");
  freelocale(user);
  return format;
}

}  // namespace kelvane
