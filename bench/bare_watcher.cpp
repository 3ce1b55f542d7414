// kelvane_bare_watcher: the least a watcher can do, as a peer for the trigger benchmark. It
// watches a folder for closed writes with inotify and starts the command with the file's name
// for each one, with nothing else in between: no settings, no turn, no status. What it adds
// to the floor (the driver starting the command itself) is what being a separate process,
// woken by the kernel, costs on this machine.
//
// Usage: kelvane_bare_watcher FOLDER COMMAND. It tells "Watches established." on standard
// error once the watch is set, as inotifywait does.
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kelvane_bare_watcher FOLDER COMMAND\n", stderr);
    return 2;
  }
  signal(SIGCHLD, SIG_IGN);  // the commands are never waited for
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, argv[1], IN_CLOSE_WRITE) < 0) return 1;
  std::fputs("Watches established.\n", stderr);
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = read(watch, buffer, sizeof buffer);
    if (length <= 0) continue;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      char* arguments[] = {argv[2], const_cast<char*>(event->name), nullptr};
      pid_t child;
      posix_spawn(&child, argv[2], nullptr, nullptr, arguments, environ);
    }
  }
}
