// The two profile functions on Windows: kernel32's own, which every call reaches unchanged.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <string>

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

std::optional<std::string> ReadPrivateProfileFile(const char* file) {
  // kernel32 hands out only entries, so the bytes are read here, from the file that its
  // profile functions read: a bare name stands in the Windows directory, a null one is
  // win.ini.
  std::string path = file != nullptr ? file : "win.ini";
  if (path.empty()) return std::nullopt;
  if (path.find_first_of("\\/") == std::string::npos) {
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    path = std::string(folder, length) + "\\" + path;
  }
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(handle, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) {
    bytes.append(chunk, got);
  }
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace kelvane
