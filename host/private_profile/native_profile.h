// The platform's profile services, made of the two profile functions: for the native hosts'
// own files only (host/posix/, host/win32/).
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/private_profile/private_profile.h"

namespace kelvane {

// The profile services made of the two profile functions and the platform's reader of the
// user's number format: what NativeProfileServices() gives on each platform.
class PlatformProfileServices final : public ProfileServices {
 public:
  explicit PlatformProfileServices(NumberFormat (*read_number_format)())
      : read_number_format_(read_number_format) {}
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                    char* buffer, uint32_t size, const char* file) override {
    return kelvane::GetPrivateProfileStringA(section, key, deflt, buffer, size, file);
  }
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                     const char* file) override {
    return kelvane::WritePrivateProfileStringA(section, key, text, file);
  }
  NumberFormat UserNumberFormat() override { return read_number_format_(); }
  std::optional<std::string> ReadProfileFile(const char* file) override {
    return kelvane::ReadPrivateProfileFile(file);
  }

 private:
  NumberFormat (*read_number_format_)();
};

// A host whose profile services are the platform's own: the native hosts build on it.
class HostWithNativeProfiles : public Host {
 public:
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                    char* buffer, uint32_t size, const char* file) override {
    return NativeProfileServices().GetPrivateProfileStringA(section, key, deflt, buffer, size,
                                                            file);
  }
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                     const char* file) override {
    return NativeProfileServices().WritePrivateProfileStringA(section, key, text, file);
  }
  NumberFormat UserNumberFormat() override { return NativeProfileServices().UserNumberFormat(); }
  std::optional<std::string> ReadProfileFile(const char* file) override {
    return NativeProfileServices().ReadProfileFile(file);
  }
};

}  // namespace kelvane
