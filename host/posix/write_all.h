// Writing a whole buffer to a descriptor, through short writes and interruptions. POSIX code
// only: the console desktop, the X11 message box and the POSIX profile functions.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kelvane {

// Writes every byte; false when a write fails (the bytes before it are written).
inline bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace kelvane
