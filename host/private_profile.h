// The two profile functions, with the parameter orders and the meaning of null pointers of
// kernel32's. On Windows this header brings in kernel32's own; elsewhere our stand-ins,
// which answer as Windows does, are declared at global scope.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#undef MessageBox
#undef CreateWindow
#else
// Copies a key's value, a section's key names or the file's section names into buffer.
// Returns the count of characters copied, without the closing NUL(s). The file is read
// afresh at every call and never held open.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* deflt,
                                  char* buffer, uint32_t size, const char* file);

// Sets a value (text given), deletes a key (text null) or deletes a section (key null).
// Returns non-zero when the change was made, 0 when it failed.
int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                   const char* file);
#endif
