// The two profile functions on Windows: kernel32's own, which every call reaches unchanged.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include "host/private_profile/private_profile.h"

namespace kelvane {

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                  char* buffer, uint32_t size, const char* file) {
  return ::GetPrivateProfileStringA(section, key, deflt, buffer, size, file);
}

int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                   const char* file) {
  return ::WritePrivateProfileStringA(section, key, text, file);
}

}  // namespace kelvane
