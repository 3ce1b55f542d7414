// A system whose every read lease is refused with EAGAIN, the answer that otherwise means "a
// writer holds the file": what the Linux NFSv4 client without a delegation and the CIFS client
// without a read oplock answer. Preloaded into the program by the end-to-end tests; every
// other use of fcntl passes on to the C library.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Fcntl = int (*)(int, int, ...);

int Answer(const char* real_name, int fd, int command, long argument) {
  if (command == F_SETLEASE && argument == F_RDLCK) {
    errno = EAGAIN;
    return -1;
  }
  static const Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, real_name));
  return real(fd, command, argument);
}

}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  return Answer("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  return Answer("fcntl64", fd, command, argument);
}
