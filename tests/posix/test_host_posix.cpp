// The POSIX host against the real system: program facts, current place, listing, file times,
// clock and byte reads, each in a fresh temporary folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "monitor/pace.h"
#include "tests/posix/posix_host_fixture.h"
#include "tests/support/host_contract.h"
#include "tests/support/native_profile_services.h"

namespace kelvane {
namespace {

TEST(PosixProfileServices, ConversionsReadTheUsersNumberFormat) {
  const NumberFormat user = NativeProfileServices().UserNumberFormat();
  EXPECT_FALSE(user.decimal.empty());
  EXPECT_NE(user.decimal, user.thousands);
  const std::string text = "1" + user.thousands + "234" + user.decimal + "5";
  EXPECT_EQ(TextToInteger16(text, user), 1234);
  EXPECT_EQ(TextToInteger32(text, user), 1234);
}

TEST_F(PosixHostTest, CurrentPlaceResolvesBareNamesOrRaises) {
  fs::create_directory(Path("sub"));
  WriteFile(Path("sub/inside"), "x");
  WriteFile(Path("file"), "x");
  host_->files.SetCurrentPlace(Path("sub"));
  EXPECT_EQ(ErrorOf([&] { host_->files.FileModified("inside"); }), 0);
  EXPECT_EQ(ErrorOf([&] { host_->files.SetCurrentPlace(Path("missing")); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->files.SetCurrentPlace(Path("file")); }), kPathNotFound);
  EXPECT_EQ(fs::current_path(), Path("sub")) << "a failed change leaves the place as it was";
}

TEST_F(PosixHostTest, TheFolderWatchTellsWhetherAFilesLastWriteWasClosed) {
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kNotSeen) << "no watch yet";
  host_->desktop.PumpEventsAndWait(kFallbackMilliseconds);  // sets the watch up
  const int fd = open(Path("ab_auto.sav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kNotClosed);
  const FileState open_state = host_->files.FileStateOf("ab_auto.sav");
  EXPECT_EQ(open_state.size, 3);
  ASSERT_EQ(write(fd, "de", 2), 2);
  EXPECT_NE(host_->files.FileStateOf("ab_auto.sav"), open_state);
  close(fd);
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kClosed);
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("cd_auto.sav"), WriteEnd::kNotSeen)
      << "no event for it";
  // A whole file renamed onto the name counts as closed; a deleted file is unknown again.
  WriteFile(Path("draft"), "xyz");
  const int append = open(Path("ab_auto.sav").c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(write(append, "f", 1), 1);
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kNotClosed);
  fs::rename(Path("draft"), Path("ab_auto.sav"));
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kClosed);
  close(append);
  fs::remove(Path("ab_auto.sav"));
  EXPECT_EQ(host_->folder_watch.LastWriteEnd("ab_auto.sav"), WriteEnd::kNotSeen);
  EXPECT_EQ(ErrorOf([&] { host_->files.FileStateOf("ab_auto.sav"); }), kFileNotFound);
}

TEST_F(PosixHostTest, WhereTheKernelRefusesTheCheckTheWritersAreUnknown) {
  // A lease is only for the file's owner (or a holder of CAP_LEASE): a file of root's, asked
  // after by another user, can't be told. Root gives up its rights in a child to ask.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    _exit(host_->writers.WritersOf("/etc/passwd") == Writers::kUnknown ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PosixHostTest, TheFoldersProbeLeavesNothingBehindAndAFolderWithoutOneIsUntried) {
  // The probe runs when a save is said to be held.
  WriteFile(Path("ab_auto.sav"), "old");
  const int writer = open(Path("ab_auto.sav").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(host_->writers.WritersOf("ab_auto.sav"), Writers::kSome);
  close(writer);
  for (const auto& entry : fs::directory_iterator(Path(""))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".kelvane-lease-probe", 0), std::string::npos)
        << entry.path();
  }
  // A folder where no file can be made: the check can't be tried there, and says so rather
  // than that the folder refuses it for every file. A user other than root, so that the
  // folder's rights bite.
  fs::create_directory(Path("shut"));
  WriteFile(Path("shut/ab_auto.sav"), "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 &&
        (chown(Path("shut").c_str(), 65534, 65534) != 0 ||
         chown(Path("shut/ab_auto.sav").c_str(), 65534, 65534) != 0 ||
         chmod(Path("shut").c_str(), 0555) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(2);
    }
    if (geteuid() != 0 && chmod(Path("shut").c_str(), 0555) != 0) _exit(2);
    unsetenv("DISPLAY");
    std::unique_ptr<Host> other = MakeNativeHost();
    other->files.SetCurrentPlace(Path("shut"));
    if (open(Path("shut/ab_auto.sav").c_str(), O_WRONLY) < 0) _exit(3);
    _exit(other->writers.WritersOf("ab_auto.sav") == Writers::kUntried ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(Path("shut").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PosixHostTest, AskingAfterTheWritersNeverMakesTheGamesRotationOfSavesFail) {
  // The game's way, in another process: delete ab_auto2, rename ab_auto to ab_auto2, write a
  // new ab_auto in pieces, some with a pause. Asked after without pause meanwhile (far more
  // often than the monitor asks), the writer must meet no error; the lease breaks that its
  // opens cause must not end this process either.
  WriteFile(Path("ab_auto.sav"), "first");
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int errors = 0;
    for (int round = 0; round < 300; ++round) {
      if (unlink(Path("ab_auto2.sav").c_str()) != 0 && errno != ENOENT) ++errors;
      if (round % 2 == 0 &&
          rename(Path("ab_auto.sav").c_str(), Path("ab_auto2.sav").c_str()) != 0) {
        ++errors;
      }
      const int fd = open(Path("ab_auto.sav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) {
        ++errors;
        continue;
      }
      const std::string piece(4096, 'x');
      for (int i = 0; i < 4; ++i) {
        if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) ++errors;
        if (round % 10 == 0) usleep(2000);
      }
      if (close(fd) != 0) ++errors;
    }
    _exit(std::min(errors, 100));
  }
  int status = 0;
  int asked = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    try {
      host_->writers.WritersOf("ab_auto.sav");
      ++asked;
    } catch (const RunTimeError& error) {
      ASSERT_EQ(error.Number(), kFileNotFound);  // between the rename and the new file
    }
  }
  EXPECT_TRUE(WIFEXITED(status)) << "the writer was ended by a signal: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "errors the writer met";
  EXPECT_GT(asked, 100);
}

TEST_F(PosixHostTest, NamesAreUtf8CharactersAndLowerAsWindowsLowersThem) {
  const struct {
    const char* name;
    const char* lower;
  } cases[] = {
      {"\xC3\x89m_Auto.SAV", "\xC3\xA9m_auto.sav"},                // Ém
      {"\xC3\x9C\xC3\x96_AUTO.HOT", "\xC3\xBC\xC3\xB6_auto.hot"},  // ÜÖ
      {"\xD0\x94\xC5\x81_Auto.NET", "\xD0\xB4\xC5\x82_auto.net"},  // ДŁ
      {"\xC3\x97x_auto.sav", "\xC3\x97x_auto.sav"},                // × is no letter
      {"\xC3_AUTO.SAV", "\xC3_auto.sav"},                          // a byte alone stays
  };
  for (const auto& c : cases) EXPECT_EQ(host_->files.LowerCaseName(c.name), c.lower) << c.name;
  EXPECT_EQ(host_->files.CharacterBytes("\xC3\x89m"), 2u);
  EXPECT_EQ(host_->files.CharacterBytes("\xE6\x9D\xB1"), 3u);
  EXPECT_EQ(host_->files.CharacterBytes("\xC3m"), 1u);
  EXPECT_EQ(host_->files.CharacterBytes("m"), 1u);
}

TEST_F(PosixHostTest, ListsNormalFilesInTheFolderOwnOrder) {
  for (const char* name : {"b.sav", "a.sav", "Zed", "c d.sav"}) WriteFile(Path(name), "x");
  WriteFile(Path(".hidden"), "x");
  fs::create_directory(Path("folder.sav"));
  fs::create_directory(Path(".git"));
  fs::create_symlink(Path("a.sav"), Path("link.sav"));
  fs::create_symlink(Path("folder.sav"), Path("link-to-folder"));
  fs::create_symlink(Path("gone"), Path("dangling"));
  ASSERT_EQ(mkfifo(Path("pipe.sav").c_str(), 0644), 0);

  // The folder's own order is the order in which the system reads its entries.
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name == "b.sav" || name == "a.sav" || name == "Zed" || name == "c d.sav" ||
        name == "link.sav") {
      expected.push_back(name);
    }
  }
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(ListAll(), expected);
}

TEST_F(PosixHostTest, ListingKeepsItsFolderAndAnUnreadableFolderListsNothing) {
  WriteFile(Path("one"), "x");
  fs::create_directory(Path("other"));
  auto listing = host_->files.ListCurrentDirectory();
  host_->files.SetCurrentPlace(Path("other"));
  EXPECT_EQ(listing->Next(), "one");
  EXPECT_EQ(listing->Next(), std::nullopt);
  EXPECT_EQ(listing->Next(), std::nullopt);

  // A current directory that has been removed can't be read.
  fs::remove(Path("other"));
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(ListAll().empty()); }), 0);
}

TEST_F(PosixHostTest, FileTimesFollowLinksAndAreOnlyForNormalFiles) {
  WriteFile(Path("save"), "x");
  const timespec both[2] = {{4102444800, 0}, {4102444800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("save").c_str(), both, 0), 0);
  fs::create_symlink(Path("save"), Path("link"));
  EXPECT_EQ(host_->files.FileModified("link").Seconds(), 4102444800);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  // Only a name that is not there is "File not found"; what stands in a file's place can't be
  // looked at as a file.
  EXPECT_EQ(ErrorOf([&] { host_->files.FileModified("save/x"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->files.FileModified("pipe"); }), kPathFileAccessError);
}

// Each failure keeps errno's code and text and the call and file that failed, so that
// failures of one run-time number stay apart.
TEST_F(PosixHostTest, FailuresKeepTheSystemsReasonAndTheFailedCall) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  WriteFile(Path("garbage"), "not a program");
  ASSERT_EQ(chmod(Path("garbage").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::function<void()> action;
    int32_t number;
    std::string cause;
  } cases[] = {
      {"the time of a missing file", [&] { host_->files.FileModified("missing"); }, kFileNotFound,
       "stat missing: No such file or directory; system code 2"},
      {"the time of a folder", [&] { host_->files.FileModified("folder"); }, kPathFileAccessError,
       "stat folder: Is a directory; system code 21"},
      {"the state of a pipe", [&] { host_->files.FileStateOf("pipe"); }, kPathFileAccessError,
       "stat pipe: not a regular file"},
      {"a read of a folder", [&] { host_->files.OpenBinary("folder")->ReadInt16(1); },
       kPathFileAccessError, "pread folder: Is a directory; system code 21"},
      {"a name past NAME_MAX", [&] { host_->files.OpenBinary(std::string(300, 'x')); },
       kBadFileNameOrNumber,
       "open " + std::string(300, 'x') + ": File name too long; system code 36"},
      {"a folder that is not there", [&] { host_->files.SetCurrentPlace(Path("missing")); },
       kPathNotFound, "chdir " + Path("missing") + ": No such file or directory; system code 2"},
      {"a program that the kernel can't run", [&] { StartProcess(host_->processes, "./garbage"); },
       kPathFileAccessError, "posix_spawn ./garbage: Exec format error; system code 8"},
  };
  for (const auto& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.number) << c.what;
      EXPECT_EQ(CauseText(error.Cause()), c.cause) << c.what;
    }
  }
}

TEST_F(PosixHostTest, EachReadSeesTheFileAsItIsNow) {
  WriteFile(Path("save"), std::string("\x2C\x01", 2));
  auto file = host_->files.OpenBinary("save");
  EXPECT_EQ(file->ReadInt16(1), 300);
  // The game rewrites its save in place.
  std::fstream(Path("save"), std::ios::in | std::ios::out | std::ios::binary).write("\x05\x00", 2);
  EXPECT_EQ(file->ReadInt16(1), 5);
}

TEST_F(PosixHostTest, OpenFailuresRaiseTheRunTimeErrors) {
  WriteFile(Path("file"), "ab");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  auto read_word = [&](const std::string& name) {
    return ErrorOf([&] { host_->files.OpenBinary(name)->ReadInt16(1); });
  };
  EXPECT_EQ(read_word("file"), 0);
  EXPECT_EQ(read_word("file/x"), kFileNotFound);
  EXPECT_EQ(read_word(""), kFileNotFound);
  EXPECT_EQ(read_word(std::string(300, 'x')), kBadFileNameOrNumber) << "a name past NAME_MAX";
  EXPECT_EQ(read_word("pipe"), kPathFileAccessError) << "and without hanging on the pipe";
}

// The number of the error that `action` raises (0 for none), run in a child process that is
// not root: root reads files whatever their permissions say, and CI runs the tests as root.
// A root test process gives up root in the child for nobody's user and group first; -1 when
// that fails.
int32_t ErrorOfUnprivileged(const std::function<void()>& action) {
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    constexpr uid_t kNobody = 65534;
    int32_t error = -1;
    if (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
                           setuid(kNobody) == 0 && geteuid() == kNobody)) {
      error = ErrorOf(action);
    }
    static_cast<void>(write(report[1], &error, sizeof error));
    _exit(0);
  }
  close(report[1]);
  int32_t error = -1;
  if (read(report[0], &error, sizeof error) != sizeof error) error = -1;
  close(report[0]);
  waitpid(child, nullptr, 0);
  return error;
}

TEST_F(PosixHostTest, UnreadableFileRaisesAccessError) {
  WriteFile(Path("locked"), "abcd");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0), 0);
  // The folder stays open to all, so that only the file's own permissions refuse the read.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(ErrorOfUnprivileged([&] { host_->files.OpenBinary("locked"); }), kPathFileAccessError);
  // The same child reads a file that its permissions let it read.
  WriteFile(Path("open"), "abcd");
  ASSERT_EQ(chmod(Path("open").c_str(), 0644), 0);
  EXPECT_EQ(ErrorOfUnprivileged([&] { host_->files.OpenBinary("open"); }), 0);
}

// What a player's account makes of the monitor lock in a folder, in a child process that is
// not root (root writes into any folder): a first monitor, a second beside it, and a third
// once the first has ended. "GUARD SECOND THIRD", where GUARD is what keeps a second monitor
// out (0 the lock file, 1 this build's own guard, 2 nothing), SECOND is "held" when the
// second was told that this process holds the folder, and THIRD "free" when the third took it.
std::string MonitorLockAsAPlayer(const std::string& folder) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    constexpr uid_t kNobody = 65534;
    std::string told = "can't give up root";
    if (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
                           setuid(kNobody) == 0 && geteuid() == kNobody)) {
      std::atomic<int> events{0};
      auto first = MakePosixHost(std::make_unique<PipeDesktop>(&events));
      auto second = MakePosixHost(std::make_unique<PipeDesktop>(&events));
      first->files.SetCurrentPlace(folder);
      const MonitorLockResult taken = first->monitor_lock.LockFolderForMonitor();
      const MonitorLockResult refused = second->monitor_lock.LockFolderForMonitor();
      first.reset();
      const MonitorLockResult after = second->monitor_lock.LockFolderForMonitor();
      told = std::to_string(taken.holder ? -1 : static_cast<int>(taken.guard)) + " " +
             (refused.holder && refused.holder->build == "Linux" &&
                      refused.holder->process_id == getpid()
                  ? "held"
                  : "not-held") +
             " " + (after.holder ? "taken" : "free");
    }
    static_cast<void>(write(report[1], told.data(), told.size()));
    _exit(0);
  }
  close(report[1]);
  std::string told;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) told.append(buffer, got);
  close(report[0]);
  waitpid(child, nullptr, 0);
  return told;
}

TEST_F(PosixHostTest, TheMonitorLockWritesOnlyItsOwnFileAndASecondMonitorIsKeptOutWhatever) {
  // A player's file outside the game folder, which a link in the folder (as a scenario's
  // archive may carry) must never reach.
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  fs::create_directory(Path("player"));
  const std::string notes = Path("player/notes.txt");
  const std::string missing = Path("player/missing.txt");
  const struct {
    const char* what;
    std::function<void(const std::string& lock)> make;
    const char* told;
  } cases[] = {
      {"no lock file yet", [](const std::string&) {}, "0 held free"},
      {"an older build's lock file",
       [](const std::string& lock) { WriteFile(lock, "Windows 32\n"); }, "0 held free"},
      {"a link to a player's file",
       [&](const std::string& lock) { fs::create_symlink(notes, lock); }, "1 held free"},
      {"a dangling link", [&](const std::string& lock) { fs::create_symlink(missing, lock); },
       "1 held free"},
      {"a second name of a player's file",
       [&](const std::string& lock) { fs::create_hard_link(notes, lock); }, "1 held free"},
      {"a file of the player's", [](const std::string& lock) { WriteFile(lock, "my notes\n"); },
       "1 held free"},
      {"a folder", [](const std::string& lock) { fs::create_directory(lock); }, "1 held free"},
      {"a pipe", [](const std::string& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); },
       "1 held free"},
      {"a folder that can't be written", [](const std::string&) {}, "1 held free"},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string game = Path("game" + std::to_string(++number));
    const std::string lock = game + "/.kelvane.lock";
    fs::create_directory(game);
    WriteFile(notes, "my notes\n");
    c.make(lock);
    const bool read_only = std::string(c.what) == "a folder that can't be written";
    for (const std::string& path : {game, lock, notes, Path("player")}) {
      if (root) static_cast<void>(lchown(path.c_str(), kNobody, kNobody));
    }
    ASSERT_EQ(chmod(game.c_str(), read_only ? 0555 : 0755), 0);
    EXPECT_EQ(MonitorLockAsAPlayer(game), c.told) << c.what;
    // Nothing reached through a link, nothing made outside, nothing of the player's changed.
    EXPECT_EQ(ReadWholeFile(notes), "my notes\n") << c.what;
    EXPECT_FALSE(fs::exists(missing)) << c.what;
    const fs::file_status left = fs::symlink_status(lock);
    if (std::string(c.told).substr(0, 1) == "0") {
      EXPECT_TRUE(fs::is_regular_file(left)) << c.what;
      EXPECT_EQ(ReadWholeFile(lock).substr(0, 6), "Linux ") << c.what;
    } else if (read_only) {
      EXPECT_FALSE(fs::exists(left)) << c.what;
    } else if (fs::is_regular_file(left) && !fs::is_symlink(left)) {
      EXPECT_EQ(ReadWholeFile(lock), "my notes\n") << c.what;
    }
    if (fs::is_directory(left)) {
      EXPECT_TRUE(fs::is_empty(lock)) << c.what;
    }
    ASSERT_EQ(chmod(game.c_str(), 0755), 0);
  }
}

TEST_F(PosixHostTest, LeavesNoDescriptorOpen) {
  WriteFile(Path("save"), std::string(30, 'x'));
  WriteFile(Path("other"), "x");
  const int before = OpenDescriptorCount();
  for (int i = 0; i < 200; ++i) {
    auto file = host_->files.OpenBinary("save");
    file->ReadInt16(29);
    EXPECT_EQ(ErrorOf([&] { file->ReadInt16(30); }), kInputPastEndOfFile);
    EXPECT_EQ(ErrorOf([&] { host_->files.OpenBinary("missing"); }), kFileNotFound);
    auto listing = host_->files.ListCurrentDirectory();
    listing->Next();  // dropped half-way
    ListAll();
    host_->files.FileModified("save");
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(PosixHostTest, EndStopsAtOnceWithTheStatusAfterFlushingOutput) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  std::fflush(stdout);
  // This test waits for its child, which the reaping of started commands would prevent.
  struct sigaction default_action = {}, reaping = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &default_action, &reaping);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    std::atexit([] { std::fputs(" exit handler ran", stdout); });
    std::fputs("printed", stdout);  // still in the buffer when End is called
    host_->desktop.End(7);
  }
  close(output[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
  close(output[0]);
  int status = 0;
  const pid_t waited = waitpid(child, &status, 0);
  sigaction(SIGCHLD, &reaping, nullptr);
  ASSERT_EQ(waited, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(printed, "printed");
}

// --- The contract that the fake host shares ---

// A file of the world held open through a descriptor of its own.
class DescriptorFile final : public OpenFile {
 public:
  DescriptorFile(const std::string& path, int flags) : fd_(open(path.c_str(), flags, 0644)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~DescriptorFile() override { close(fd_); }
  void Write(const std::string& bytes) override {
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int fd_;
};

class NativeWorld final : public HostWorld {
 public:
  NativeWorld() {
    host_ = MakePosixHost(std::make_unique<PipeDesktop>(&events_handled_));
    host_->files.SetCurrentPlace(folder_);
  }
  ~NativeWorld() override {
    host_.reset();
    static_cast<void>(chdir("/"));
  }
  HostServices GetHost() override { return *host_; }
  std::string ExecutablePath() override {
    return (fs::canonical(KELVANE_TEST_FOLDER) / "test_host_posix").string();
  }
  std::string FolderPath(const std::string& name) override { return Path(name); }
  void AddFile(const std::string& name, const std::string& bytes, int64_t seconds,
               int64_t nanoseconds) override {
    WriteFile(Path(name), bytes);
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
    EXPECT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
  void WriteNow(const std::string& name, const std::string& bytes) override {
    WriteFile(Path(name), bytes);
  }
  void SetTime(const std::string& name, int64_t seconds) override {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
  void AddFolder(const std::string& name) override { fs::create_directory(Path(name)); }
  std::string AddHiddenFile(const std::string& name) override {
    WriteFile(Path("." + name), "x");
    return "." + name;
  }
  std::unique_ptr<OpenFile> OpenForWriting(const std::string& name) override {
    return std::make_unique<DescriptorFile>(Path(name), O_WRONLY | O_CREAT | O_TRUNC);
  }
  std::unique_ptr<OpenFile> OpenForReading(const std::string& name) override {
    return std::make_unique<DescriptorFile>(Path(name), O_RDONLY);
  }
  void Rename(const std::string& from, const std::string& to) override {
    fs::rename(Path(from), Path(to));
  }
  void Remove(const std::string& name) override { fs::remove(Path(name)); }
  bool RemoveFolder(const std::string& name) override { return rmdir(Path(name).c_str()) == 0; }
  bool MoveFolder(const std::string& from, const std::string& to) override {
    return rename(Path(from).c_str(), Path(to).c_str()) == 0;
  }
  std::string ProgramThatEnds() override { return "true"; }

 private:
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  TempFolder temp_{"contract"};
  std::string folder_ = temp_.Path();
  std::atomic<int> events_handled_{0};
  std::unique_ptr<Host> host_;
};

std::unique_ptr<HostWorld> MakeNativeWorld() { return std::make_unique<NativeWorld>(); }

INSTANTIATE_TEST_SUITE_P(Native, HostContract, testing::Values(&MakeNativeWorld),
                         [](const auto&) { return std::string("Posix"); });
INSTANTIATE_TEST_SUITE_P(Native, NativeHostContract, testing::Values(&MakeNativeWorld),
                         [](const auto&) { return std::string("Posix"); });

}  // namespace
}  // namespace kelvane
