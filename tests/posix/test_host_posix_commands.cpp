// The POSIX host against the real system: starting commands (with kelvane_recorder as the
// command) and waiting for changes and window events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "monitor/pace.h"
#include "tests/posix/posix_host_fixture.h"
#include "tests/support/sanitizer.h"
#include "tests/support/start_process.h"

namespace kelvane {
namespace {

// --- Starting commands ---

std::string Recorder() { return std::string("'") + KELVANE_RECORDER + "'"; }

TEST_F(PosixHostTest, StartedCommandGetsItsArgumentsLiterally) {
  WriteFile(Path("x1"), "");  // something for a shell to expand "x*" to
  StartProcess(
      host_->processes,
      Recorder() + R"( "a b" 'c  d' $(echo hi) ; x* "" \$HOME it\'s "\"q\"" 'ab_auto.sav')");
  auto records = AwaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<std::string> expected = {"a b", "c  d",  "$(echo", "hi)",   ";",          "x*",
                                             "",    "$HOME", "it's",   "\"q\"", "ab_auto.sav"};
  EXPECT_EQ(records[0]["arg"], expected);
}

TEST_F(PosixHostTest, ASavesNameGoesIntoEachWordByteForByte) {
  // Split first, put in after: blanks, quotes and backslashes in a name stay in their word.
  const char* const names[] = {"b\"_auto.sav", "\"\"_auto.sav", "a _auto.sav", "\\'_auto.sav",
                               "$(x)_auto.sav"};
  for (const char* name : names) {
    const StartedCommand started = host_->processes.StartCommand(
        Recorder() + " $AUTOSAVE \"x $AUTOSAVE\" --", std::string(name));
    EXPECT_EQ(started.words.size(), 4u) << name;
    auto records = AwaitRecords(1);
    ASSERT_EQ(records.size(), 1u) << name;
    EXPECT_EQ(records[0]["arg"], (std::vector<std::string>{name, std::string("x ") + name, "--"}))
        << name;
    fs::remove(record_);
  }
}

TEST_F(PosixHostTest, StartedCommandRunsDetachedInTheCurrentDirectory) {
  fs::create_directory(Path("place"));
  host_->files.SetCurrentPlace(Path("place"));
  // Descriptors and a signal mask that a careless start would hand down.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &old_mask);
  setenv("KELVANE_RECORDER_WAITCHILD", "1", 1);
  StartProcess(host_->processes, Recorder());
  unsetenv("KELVANE_RECORDER_WAITCHILD");
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  close(leaked);

  auto records = AwaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  Record& child = records[0];
  EXPECT_EQ(child["cwd"], std::vector<std::string>{Path("place")});
  EXPECT_EQ(child["ppid"], std::vector<std::string>{std::to_string(getpid())})
      << "started directly, with no shell or second fork in between";
  EXPECT_EQ(child["sid"], child["pid"]) << "in a session of its own";
  EXPECT_EQ(child["stdin"], std::vector<std::string>{"/dev/null"});
  EXPECT_EQ(child["fds"], std::vector<std::string>{"0 1 2"});
  EXPECT_EQ(child["sigchld"], std::vector<std::string>{"default"});
  EXPECT_EQ(child["blocked"], std::vector<std::string>{""});
  EXPECT_EQ(child["waitchild"], std::vector<std::string>{"ok"});
}

TEST_F(PosixHostTest, StartNeverWaitsAndLeavesNoZombies) {
  // A start that waited for its command would last the sleeper's 30 s; one that does not
  // stays far below the margin, however busy the machine.
  setenv("KELVANE_RECORDER_SLEEP", "30", 1);
  EXPECT_LT(Timed([&] { StartProcess(host_->processes, Recorder() + " sleeper"); }),
            milliseconds(10000));
  unsetenv("KELVANE_RECORDER_SLEEP");
  for (int i = 0; i < 5; ++i) StartProcess(host_->processes, Recorder() + " quick");
  auto records = AwaitRecords(6);

  // The quick ones end at once; none may stay behind as a zombie of ours.
  std::vector<pid_t> quick;
  pid_t sleeper = 0;
  for (auto& r : records) {
    const pid_t pid = std::stoi(r["pid"].at(0));
    if (r["arg"].at(0) == "sleeper") {
      sleeper = pid;
    } else {
      quick.push_back(pid);
    }
  }
  auto is_zombie_of_ours = [](pid_t pid) {
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;  // gone: reaped
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return state == 'Z' && parent == getpid();
  };
  for (pid_t pid : quick) {
    EXPECT_TRUE(WaitUntil([&] { return !is_zombie_of_ours(pid); })) << pid;
  }
  // The sleeper still runs. End it; it too must be reaped without a wait of ours.
  ASSERT_GT(sleeper, 0);
  kill(sleeper, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(sleeper)); }))
      << "ended and reaped";
}

// The sanitizer has its own heap, and checks leaks itself.
constexpr bool kMemoryIsMeasured = !kAddressSanitizer;

// A number of /proc/self/status, such as "Threads".
long OwnStatusNumber(const std::string& field) {
  std::istringstream lines(ReadWholeFile("/proc/self/status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Our children that have ended and were not reaped.
int OwnZombies() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = ReadWholeFile((entry.path() / "stat").string());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    zombies += state == 'Z' && parent == getpid() ? 1 : 0;
  }
  return zombies;
}

TEST_F(PosixHostTest, ALongGameOfStartsLeavesNoDescriptorsThreadsZombiesOrMemoryBehind) {
  // A program from the search path that ends at once, as most turn commands do.
  auto start = [&](int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(ErrorOf([&] { StartProcess(host_->processes, "true"); }), 0);
  };
  ASSERT_NO_FATAL_FAILURE(start(100));  // what a start makes once, it has made by now
  const int descriptors = OpenDescriptorCount();
  const long threads = OwnStatusNumber("Threads");
  const size_t heap = mallinfo2().uordblks;  // bytes in use
  ASSERT_NO_FATAL_FAILURE(start(5000));
  WaitUntil([] { return OwnZombies() == 0; });
  EXPECT_EQ(OwnZombies(), 0);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(OwnStatusNumber("Threads"), threads);
  if (kMemoryIsMeasured) {
    // Even the smallest block lost at each start would add 80 kB.
    EXPECT_LT(mallinfo2().uordblks, heap + 16384) << "bytes, from " << heap;
  }
}

TEST_F(PosixHostTest, BareProgramIsLookedForInTheCurrentDirectoryThenThePath) {
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const std::string recorder_folder = fs::path(KELVANE_RECORDER).parent_path().string();
  fs::create_directory(Path("here"));
  fs::create_directory(Path("plain"));
  fs::create_symlink(KELVANE_RECORDER, Path("here/rec"));
  WriteFile(Path("plain/kelvane_recorder"), "not a program");  // not executable
  const struct {
    const char* place;
    std::string path;
    const char* command;
    std::string found;  // what the program search finds, and the start starts
  } cases[] = {
      {"here", "/nonexistent", "rec from-current-folder", "./rec"},
      {"plain", "/nonexistent::" + recorder_folder, "kelvane_recorder from-path",
       recorder_folder + "/kelvane_recorder"},
  };
  for (const auto& c : cases) {
    host_->files.SetCurrentPlace(Path(c.place));
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(host_->processes.FindProgram(c.command).found, c.found) << c.command;
    StartedCommand started;
    EXPECT_EQ(ErrorOf([&] { started = StartProcess(host_->processes, c.command); }), 0)
        << c.command;
    EXPECT_EQ(started.program, c.found) << c.command;
  }
  setenv("PATH", old_path.c_str(), 1);
  auto records = AwaitRecords(2);
  std::vector<std::string> arguments;
  for (auto& r : records) arguments.push_back(r["arg"].at(0));
  std::sort(arguments.begin(), arguments.end());
  EXPECT_EQ(arguments, (std::vector<std::string>{"from-current-folder", "from-path"}));
}

TEST_F(PosixHostTest, CommandThatCannotStartRaisesFileNotFound) {
  fs::create_directory(Path("folder"));
  WriteFile(Path("text"), "not a program");
  for (const char* command : {"", "  \t ", "'unterminated", "kelvane_no_such_program x",
                              "./missing", "./folder", "./text", "''"}) {
    EXPECT_EQ(ErrorOf([&] { StartProcess(host_->processes, command); }), kFileNotFound) << command;
    EXPECT_EQ(host_->processes.FindProgram(command).found, std::nullopt) << command;
  }
  EXPECT_FALSE(host_->processes.FindProgram("'unterminated").splits);
  EXPECT_TRUE(host_->processes.FindProgram("./text").splits);
}

// --- Waiting for events ---

// Runs `change` on another thread 50 ms from now and times one wait, by default one for the
// safety pass, which lasts 15 s unless something ends it.
milliseconds WaitWhile(Desktop& desktop, const std::function<void()>& change,
                       int64_t limit = kSafetyPassMilliseconds) {
  std::thread changer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    change();
  });
  const milliseconds waited = Timed([&] { desktop.PumpEventsAndWait(limit); });
  changer.join();
  return waited;
}

// A wait for the safety pass that ended this soon was ended by an event, not by its limit: the
// margin is wide enough that no load on the machine reaches it. How soon a wait wakes is
// measured by the benchmark.
constexpr milliseconds kEndedByAnEvent(kSafetyPassMilliseconds / 3);

TEST_F(PosixHostTest, AWaitTellsWhetherAChangeEndedItAndTheHostSeesChangesAndCloses) {
  EXPECT_TRUE(host_->desktop.PumpEventsAndWait(kFallbackMilliseconds)) << "the first: look anew";
  const FolderSight sight = host_->desktop.CurrentDirectorySight();
  EXPECT_TRUE(sight.changes);
  EXPECT_TRUE(sight.closes);
  EXPECT_FALSE(host_->desktop.PumpEventsAndWait(20)) << "ended by its time";
  WriteFile(Path("ab_auto.sav"), "new");
  EXPECT_TRUE(host_->desktop.PumpEventsAndWait(kSafetyPassMilliseconds)) << "ended by the change";
  // A change whose events a look at the save read before the wait (as the writers' check does
  // to learn of a close) ends the wait at once all the same: the wait never waits for an event
  // that has come and gone.
  WriteFile(Path("ab_auto.sav"), "newer");
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kClosed);
  const milliseconds waited =
      Timed([&] { EXPECT_TRUE(host_->desktop.PumpEventsAndWait(kSafetyPassMilliseconds)); });
  EXPECT_LT(waited, kEndedByAnEvent);
  EXPECT_FALSE(host_->desktop.PumpEventsAndWait(20)) << "and only that wait";
}

TEST_F(PosixHostTest, DesktopEventsEndTheWaitAndAreHandled) {
  host_->desktop.PumpEventsAndWait(kFallbackMilliseconds);
  const milliseconds waited =
      WaitWhile(host_->desktop, [&] { EXPECT_EQ(write(desktop_->WriteEnd(), "e", 1), 1); });
  EXPECT_GE(waited, milliseconds(45));
  EXPECT_LT(waited, kEndedByAnEvent);
  EXPECT_EQ(events_handled_, 1);
}

TEST_F(PosixHostTest, NativeHostWithoutDisplayClosesItsWindowOnInterruptDuringTheWait) {
  const char* display = getenv("DISPLAY");
  const std::string saved_display = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  std::unique_ptr<Host> host = MakeNativeHost();
  if (display != nullptr) setenv("DISPLAY", saved_display.c_str(), 1);
  bool closed = false;
  WindowDesign design;
  design.caption = "Kelvane - Searching...";
  auto window = host->desktop.CreateWindow(design, [&] { closed = true; });
  window->Show();
  host->desktop.PumpEventsAndWait(kFallbackMilliseconds);
  const milliseconds waited = WaitWhile(host->desktop, [] { kill(getpid(), SIGINT); });
  EXPECT_LT(waited, kEndedByAnEvent);
  EXPECT_TRUE(closed) << "the close runs inside the wait's event pump";
}

}  // namespace
}  // namespace kelvane
