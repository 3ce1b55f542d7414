// kelvane_stamp: a stand-in turn command for the benchmarks that notes when it began to run.
//
// Its first act is to read CLOCK_REALTIME; its second, to take the size of the file that its
// first argument names (the save, for a turn command), so that a command that found the save
// cut shows. It then appends one line to the file that the environment variable KELVANE_STAMP
// names:
//
//   <nanoseconds since 1970 at the start of main> <bytes of argv[1], or -1> <argv[1]> ...
//
// with a single write() to a file opened with O_APPEND, so that lines of stamps that run at
// once never mix. It uses the C library alone, so that starting it costs what starting a
// small program costs and not the loading of the C++ library. Exit status: 0; 2 when
// KELVANE_STAMP is unset; 1 when the line can't be written or is too long.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  struct stat named;
  const long long named_bytes = argc > 1 && stat(argv[1], &named) == 0 ? named.st_size : -1;

  const char* path = std::getenv("KELVANE_STAMP");
  if (path == nullptr || *path == '\0') return 2;
  char line[4096];
  int length = std::snprintf(line, sizeof line, "%lld %lld",
                             static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec,
                             named_bytes);
  for (int i = 1; i < argc; ++i) {
    length +=
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length), " %s", argv[i]);
    if (length >= static_cast<int>(sizeof line) - 1) return 1;
  }
  line[length++] = '\n';

  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool written = write(fd, line, static_cast<size_t>(length)) == length;
  close(fd);
  return written ? 0 : 1;
}
