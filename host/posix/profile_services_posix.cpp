// The profile services on POSIX: our stand-ins for the profile functions, and the user's
// number format, the separators of the LC_NUMERIC locale that the environment names, read
// through a locale object of our own.
#include <langinfo.h>
#include <locale.h>

#include "host/host.h"
#include "host/private_profile/private_profile.h"

namespace kelvane {
namespace {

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

class NativeProfile final : public ProfileServices {
 public:
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                    char* buffer, uint32_t size, const char* file) override {
    return kelvane::GetPrivateProfileStringA(section, key, deflt, buffer, size, file);
  }
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                     const char* file) override {
    return kelvane::WritePrivateProfileStringA(section, key, text, file);
  }
  NumberFormat UserNumberFormat() override { return ReadUserNumberFormat(); }
};

}  // namespace

ProfileServices& NativeProfileServices() {
  static NativeProfile services;
  return services;
}

}  // namespace kelvane
