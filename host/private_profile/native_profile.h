// The platform's profile services, made of the two profile functions: for the native hosts'
// own services (host/posix/, host/win32/), and for the tests that use them without a host.
#pragma once

#include <cstdint>

#include "host/private_profile/private_profile.h"
#include "host/profile_services.h"

namespace kelvane {

// The separators of the user's number format, read afresh from the platform's settings
// (profile_services_posix.cpp, profile_services_win32.cpp).
NumberFormat ReadUserNumberFormat();

// The profile services of Base made of the two profile functions and the platform's number
// format: the native hosts build on one.
template <typename Base>
class NativeProfiles : public Base {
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
  std::optional<std::string> ReadProfileFile(const char* file) override {
    return kelvane::ReadPrivateProfileFile(file);
  }
};

}  // namespace kelvane
