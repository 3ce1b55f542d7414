// The profile services: what the profile store takes from the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/runtime/number_conversion.h"

namespace kelvane {

// The two profile functions, with kernel32's parameters and answers
// (host/private_profile/private_profile.h states the rules), and the separators of the user's
// number format.
class ProfileServices {
 public:
  virtual ~ProfileServices() = default;
  virtual uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                            char* buffer, uint32_t size, const char* file) = 0;
  virtual int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                             const char* file) = 0;
  // Read afresh at each call, without changing the process-wide locale.
  virtual NumberFormat UserNumberFormat() = 0;
  // The bytes of a profile file, found by name as the two functions find it; nothing when
  // the file is missing or can't be read. For a check of the file's text: the entries
  // themselves are read through the two functions.
  virtual std::optional<std::string> ReadProfileFile(const char* file) = 0;
};

}  // namespace kelvane
