// The Win32 host against the real system (Wine in the test runs), in a folder of its own.
#include <windows.h>
#undef CreateWindow
#undef MessageBox

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "monitor/wildcard_listing.h"
#include "tests/support/host_contract.h"
#include "tests/support/native_profile_services.h"
#include "tests/support/start_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace kelvane {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The error number that a call raises, or 0 when it raises none.
template <typename Call>
int32_t ErrorOf(Call call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

FILETIME FileTimeOf(int64_t unix_seconds, int64_t extra_ticks) {
  const uint64_t ticks =
      static_cast<uint64_t>((unix_seconds + 11'644'473'600) * 10'000'000 + extra_ticks);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// The recorder's "key=value" lines; "arg" lines are gathered in order.
struct Record {
  std::map<std::string, std::string> values;
  std::vector<std::string> args;
};

// Waits for the recorder to leave its record.
std::optional<Record> AwaitRecord(const std::string& path) {
  if (!WaitUntil([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; })) {
    return std::nullopt;
  }
  Record record;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "arg") {
      record.args.push_back(line.substr(equals + 1));
    } else {
      record.values[key] = line.substr(equals + 1);
    }
  }
  return record;
}

class Win32HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(MAX_PATH, original_);
    host_->files.SetCurrentPlace(folder_);
  }

  void TearDown() override {
    SetCurrentDirectoryA(original_);
    host_.reset();  // its change watch holds the folder open
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "\\" + name, std::ios::binary) << bytes;
  }

  // The program folder of this test, where the build puts the recorder too.
  std::string Recorder() { return host_->facts.ProgramFolder() + "\\recorder.exe"; }

  std::vector<std::string> ListedNames(const std::optional<std::string>& wildcard = {}) {
    std::vector<std::string> names;
    auto listing = wildcard ? host_->files.ListCurrentDirectoryNarrowedTo(*wildcard)
                            : host_->files.ListCurrentDirectory();
    while (auto name = listing->Next()) names.push_back(*name);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp_{"host"};  // removed after the host and its change watch are gone
  std::string folder_ = temp_.Path();
  std::unique_ptr<Host> host_ = MakeNativeHost();
  char original_[MAX_PATH] = {};
};

TEST_F(Win32HostTest, ProgramFactsNameThisExecutable) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  const std::string folder = host_->facts.ProgramFolder();
  EXPECT_NE(folder.back(), '\\');
  EXPECT_EQ(host_->facts.ProgramBaseName(), "test_host_win32");
  EXPECT_EQ(folder + "\\" + host_->facts.ProgramBaseName() + ".exe", module);
  EXPECT_EQ(host_->facts.PathSeparator(), '\\');
}

TEST_F(Win32HostTest, SetCurrentPlaceMakesBareNamesResolveThere) {
  CreateDirectoryA((folder_ + "\\inner").c_str(), nullptr);
  Write("inner\\note.txt", "x");
  host_->files.SetCurrentPlace(folder_ + "\\inner");
  EXPECT_EQ(ErrorOf([&] { host_->files.FileModified("note.txt"); }), 0);

  Write("file.txt", "x");
  const struct {
    std::string folder;
    int32_t error;
  } failures[] = {
      {folder_ + "\\missing", kPathNotFound},
      {folder_ + "\\missing\\deeper", kPathNotFound},
      {folder_ + "\\file.txt", kPathNotFound},
  };
  for (const auto& failure : failures) {
    EXPECT_EQ(ErrorOf([&] { host_->files.SetCurrentPlace(failure.folder); }), failure.error)
        << failure.folder;
  }
}

TEST_F(Win32HostTest, ListingGivesNormalFilesOnlyAsNamed) {
  Write("ab_auto.sav", "x");
  Write("CD_Auto.SAV", "x");
  Write("kept.txt", "x");
  Write("readonly.txt", "x");
  SetFileAttributesA((folder_ + "\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Write("hi_auto.sav", "x");
  ASSERT_TRUE(SetFileAttributesA((folder_ + "\\hi_auto.sav").c_str(), FILE_ATTRIBUTE_HIDDEN));
  Write("sy_auto.sav", "x");
  ASSERT_TRUE(SetFileAttributesA((folder_ + "\\sy_auto.sav").c_str(), FILE_ATTRIBUTE_SYSTEM));
  CreateDirectoryA((folder_ + "\\zz_auto.sav").c_str(), nullptr);

  EXPECT_EQ(ListedNames(),
            (std::vector<std::string>{"CD_Auto.SAV", "ab_auto.sav", "kept.txt", "readonly.txt"}));
}

TEST_F(Win32HostTest, AListingNarrowedToAWildcardKeepsItsMatchesAndLeavesOutTheRest) {
  for (const char* name :
       {"ab_auto.sav", "CD_Auto.SAV", "x_auto.sav", "kept.txt", "ab_auto.sav.bak", "ab_auto.sa"}) {
    Write(name, "x");
  }
  CreateDirectoryA((folder_ + "\\zz_auto.sav").c_str(), nullptr);
  EXPECT_EQ(ListedNames("*_auto.sav"),
            (std::vector<std::string>{"CD_Auto.SAV", "ab_auto.sav", "x_auto.sav"}));
  EXPECT_TRUE(ListedNames("*_none.sav").empty());
}

TEST_F(Win32HostTest, TheAutosavesListingGivesEveryKindEachOnceThroughWindowsNarrowing) {
  for (const char* name :
       {"ab_auto.sav", "He_Auto.HOT", "CD_AUTO.SAV", "ca_auto.hot", "kept.txt", "x_auto.hot",
        "ab_auto.hots", "ab_auto.ho", "ab_auto", "Na_Auto.NET", "Na_Auto2.NET"}) {
    Write(name, "x");
  }
  CreateDirectoryA((folder_ + "\\zz_auto.hot").c_str(), nullptr);
  // What Windows itself gives for the wildcard that the search asks for: every autosave.
  const std::vector<std::string> narrowed = ListedNames(PlatformWildcard(kAutosavePatterns));
  for (const char* name :
       {"CD_AUTO.SAV", "He_Auto.HOT", "Na_Auto.NET", "ab_auto.sav", "ca_auto.hot"}) {
    EXPECT_TRUE(std::find(narrowed.begin(), narrowed.end(), name) != narrowed.end())
        << name << " in " << ::testing::PrintToString(narrowed);
  }
  // And the search's own listing: those names alone, each once.
  WildcardListing listing(host_->files);
  std::vector<std::string> names;
  for (std::string name = listing.First(kAutosavePatterns); !name.empty(); name = listing.Next()) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CD_AUTO.SAV", "He_Auto.HOT", "Na_Auto.NET",
                                             "ab_auto.sav", "ca_auto.hot"}));
}

TEST_F(Win32HostTest, ListingOfAnEmptyFolderEndsAtOnce) { EXPECT_TRUE(ListedNames().empty()); }

TEST_F(Win32HostTest, FileTimesAreWholeSecondsRoundedDown) {
  const struct {
    int64_t seconds;
    int64_t extra_ticks;
    int64_t expected;
  } cases[] = {
      {981'173'106, 0, 981'173'106},
      {981'173'106, 9'999'999, 981'173'106},  // 0.9999999 s later is still the same second
      {-1, 5'000'000, -1},                    // before 1970 the second is rounded down too
      {4'102'444'800, 1, 4'102'444'800},      // 2100, beyond 32-bit seconds
  };
  for (const auto& c : cases) {
    Write("timed.txt", "x");
    HANDLE file = CreateFileA((folder_ + "\\timed.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME time = FileTimeOf(c.seconds, c.extra_ticks);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
    EXPECT_EQ(host_->files.FileModified("timed.txt").Seconds(), c.expected) << c.seconds;
  }
}

TEST_F(Win32HostTest, NowAndFileTimesShareOneScale) {
  const DateTime before = host_->clock.Now();
  Write("fresh.txt", "x");
  const DateTime written = host_->files.FileModified("fresh.txt");
  const DateTime after = host_->clock.Now();
  // A file's time may lag the clock by a few milliseconds, so across a second's edge.
  EXPECT_GE(written.Seconds(), before.Seconds() - 1);
  EXPECT_LE(written, after);
}

TEST_F(Win32HostTest, FileTimeOfWhatIsNoFileIsFileNotFound) {
  CreateDirectoryA((folder_ + "\\folder").c_str(), nullptr);
  for (const char* name : {"missing.sav", "folder", "", "no\\such\\path.sav"}) {
    EXPECT_EQ(ErrorOf([&] { host_->files.FileModified(name); }), kFileNotFound) << name;
  }
}

TEST_F(Win32HostTest, BinaryReadGivesLittleEndianWordsAtOneBasedPositions) {
  Write("save.sav", std::string("\x30\x00\xff\xff\x2c\x01\x7f", 7));
  auto file = host_->files.OpenBinary("save.sav");
  EXPECT_EQ(file->ReadInt16(1), 48);
  EXPECT_EQ(file->ReadInt16(3), -1);
  EXPECT_EQ(file->ReadInt16(5), 300);
  EXPECT_EQ(file->ReadInt16(2), static_cast<int16_t>(0xff00));
  EXPECT_EQ(ErrorOf([&] { file->ReadInt16(7); }), kInputPastEndOfFile);
  EXPECT_EQ(ErrorOf([&] { file->ReadInt16(669); }), kInputPastEndOfFile);
  EXPECT_EQ(file->ReadInt16(1), 48);  // a failed read leaves the file usable
}

TEST_F(Win32HostTest, OpenBinaryFailuresHaveTheirNumbers) {
  CreateDirectoryA((folder_ + "\\folder").c_str(), nullptr);
  Write("locked.sav", "abcd");
  // Another program holds the file and shares nothing, as a game may while it writes.
  HANDLE writer = CreateFileA((folder_ + "\\locked.sav").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const struct {
    const char* name;
    int32_t error;
  } cases[] = {
      {"missing.sav", kFileNotFound},
      {"folder", kPathFileAccessError},
      {"locked.sav", kPermissionDenied},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { host_->files.OpenBinary(c.name); }), c.error) << c.name;
  }
  CloseHandle(writer);
  EXPECT_EQ(ErrorOf([&] { host_->files.OpenBinary("locked.sav"); }), 0);
}

TEST_F(Win32HostTest, AnOpenSaveNeverBlocksTheGame) {
  Write("ab_auto.sav", "0123456789");
  auto file = host_->files.OpenBinary("ab_auto.sav");
  // The game may write its save, and delete it, while we hold it.
  HANDLE writer = CreateFileA((folder_ + "\\ab_auto.sav").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(writer, "ab", 2, &written, nullptr));
  CloseHandle(writer);
  EXPECT_EQ(file->ReadInt16(1), 'a' | ('b' << 8));
  EXPECT_TRUE(DeleteFileA((folder_ + "\\ab_auto.sav").c_str()));
  file.reset();

  // Once dropped, the file is closed: an exclusive open succeeds.
  Write("cd_auto.sav", "0123456789");
  host_->files.OpenBinary("cd_auto.sav")->ReadInt16(1);
  HANDLE exclusive = CreateFileA((folder_ + "\\cd_auto.sav").c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

TEST_F(Win32HostTest, TheWritersOfASaveAreToldThroughAPauseAndFreeAtTheClose) {
  Write("ab_auto.sav", "old");
  const std::string path = folder_ + "\\ab_auto.sav";
  EXPECT_EQ(host_->writers.WritersOf("ab_auto.sav"), Writers::kNone);
  // The game writes through the C runtime, which shares reading and writing.
  std::FILE* game = std::fopen(path.c_str(), "wb");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(host_->writers.WritersOf("ab_auto.sav"), Writers::kSome)
      << "opened, nothing written yet";
  ASSERT_EQ(std::fwrite("abc", 1, 3, game), 3u);
  std::fflush(game);
  EXPECT_EQ(host_->writers.WritersOf("ab_auto.sav"), Writers::kSome) << "a writer that pauses";
  std::FILE* reader = std::fopen(path.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(std::fclose(game), 0);
  EXPECT_EQ(host_->writers.WritersOf("ab_auto.sav"), Writers::kNone) << "a reader is no writer";
  std::fclose(reader);
  EXPECT_EQ(ErrorOf([&] { host_->writers.WritersOf("cd_auto.sav"); }), kFileNotFound);
}

TEST_F(Win32HostTest, AskingAfterTheWritersAsTheMonitorDoesNeverMakesTheGamesWritesFail) {
  // The game's way, through the C runtime: on every other turn it deletes ab_auto2.sav and
  // renames ab_auto.sav to it first; some writes pause halfway. Meanwhile the save is looked
  // at as the monitor does, only much more often: at each change of its size or time, the
  // writers are asked after every millisecond until none holds it.
  Write("ab_auto.sav", "first");
  const std::string save = folder_ + "\\ab_auto.sav";
  const std::string second = folder_ + "\\ab_auto2.sav";
  std::atomic<bool> done = false;
  std::vector<std::string> errors;
  std::thread game([&] {
    const std::string piece(4096, 'x');
    for (int turn = 0; turn < 100; ++turn) {
      if (turn % 2 == 0) {
        if (!DeleteFileA(second.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
          errors.push_back("delete, turn " + std::to_string(turn));
        }
        if (std::rename(save.c_str(), second.c_str()) != 0) {
          errors.push_back("rename, turn " + std::to_string(turn));
        }
      }
      std::FILE* file = std::fopen(save.c_str(), "wb");
      if (file == nullptr) {
        errors.push_back("open, turn " + std::to_string(turn));
        continue;
      }
      for (int i = 0; i < 4; ++i) {
        if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
          errors.push_back("write, turn " + std::to_string(turn));
        }
        std::fflush(file);
        if (turn % 4 == 1 && i == 1) Sleep(30);
      }
      if (std::fclose(file) != 0) errors.push_back("close, turn " + std::to_string(turn));
      Sleep(20);  // a turn of the game, between two saves
    }
    done = true;
  });
  int held = 0;
  std::optional<FileState> last_whole;
  while (!done) {
    Sleep(1);
    try {
      if (host_->files.FileStateOf("ab_auto.sav") == last_whole) continue;
      Writers writers;
      while ((writers = host_->writers.WritersOf("ab_auto.sav")) == Writers::kSome) {
        ++held;
        Sleep(1);
      }
      EXPECT_EQ(writers, Writers::kNone);
      last_whole = host_->files.FileStateOf("ab_auto.sav");
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), kFileNotFound);  // between the rename and the new save
    }
  }
  game.join();
  EXPECT_EQ(errors, std::vector<std::string>{}) << "the game met these errors";
  EXPECT_GT(held, 0) << "the writers were never asked after while a write was under way";
}

// The body of the other process of the next test: takes the monitor lock of the folder that
// KELVANE_LOCK_FOLDER names, says so in a file there, and waits to be ended.
TEST(Win32MonitorLockHolder, DISABLED_TakesTheLockAndWaits) {
  const char* folder = std::getenv("KELVANE_LOCK_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "run by Win32HostTest.TheMonitorLockEndsWithItsHolder";
  std::unique_ptr<Host> host = MakeNativeHost();
  host->files.SetCurrentPlace(folder);
  ASSERT_FALSE(host->monitor_lock.LockFolderForMonitor().has_value());
  std::ofstream(std::string(folder) + "\\locked") << GetCurrentProcessId();
  Sleep(INFINITE);
}

TEST_F(Win32HostTest, TheMonitorLockIsOnePerFolderAndEndsWithItsHolderHoweverItEnds) {
  // Another process takes the lock, and is terminated as a crash ends it.
  SetEnvironmentVariableA("KELVANE_LOCK_FOLDER", folder_.c_str());
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self +
                        "\" --gtest_filter=Win32MonitorLockHolder.DISABLED_TakesTheLockAndWaits "
                        "--gtest_also_run_disabled_tests";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION holder = {};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &holder));
  SetEnvironmentVariableA("KELVANE_LOCK_FOLDER", nullptr);
  const std::string locked = folder_ + "\\locked";
  const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
  while (GetFileAttributesA(locked.c_str()) == INVALID_FILE_ATTRIBUTES &&
         SteadyClock::now() < deadline) {
    Sleep(20);
  }
  Sleep(100);  // its process id written whole
  const std::optional<MonitorHolder> other = host_->monitor_lock.LockFolderForMonitor();
  ASSERT_TRUE(other.has_value()) << "a second monitor of the folder took the lock";
  EXPECT_EQ(other->build, "Windows");
  EXPECT_EQ(other->process_id, static_cast<int64_t>(holder.dwProcessId));
  EXPECT_TRUE(TerminateProcess(holder.hProcess, 9));
  WaitForSingleObject(holder.hProcess, 30000);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
  EXPECT_FALSE(host_->monitor_lock.LockFolderForMonitor().has_value())
      << "a lock outlived its holder";
  std::ifstream file(folder_ + "\\.kelvane.lock");
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "Windows " + std::to_string(GetCurrentProcessId()));
}

TEST_F(Win32HostTest, StartedCommandRunsHereMinimizedWithItsCommandLine) {
  const std::string record = folder_ + "\\record.txt";
  SetEnvironmentVariableA("KELVANE_RECORD", record.c_str());
  const std::string command = '"' + Recorder() + "\" ab_auto.sav \"two words\" $autosave";
  StartProcess(host_->processes, command);
  const auto got = AwaitRecord(record);
  ASSERT_TRUE(got.has_value()) << "the recorder never ran";
  EXPECT_EQ(got->values.at("cwd"), folder_);
  EXPECT_EQ(got->values.at("cmdline"), command);
  EXPECT_EQ(got->values.at("show"), std::to_string(SW_SHOWMINNOACTIVE));
  EXPECT_EQ(got->args, (std::vector<std::string>{"ab_auto.sav", "two words", "$autosave"}));
}

TEST_F(Win32HostTest, ProgramInADriveRootKeepsTheRootSeparator) {
  const std::string copy = "C:\\kelvane_root_probe.exe";
  ASSERT_TRUE(CopyFileA(Recorder().c_str(), copy.c_str(), FALSE));
  const std::string record = folder_ + "\\root.txt";
  SetEnvironmentVariableA("KELVANE_RECORD", record.c_str());
  StartProcess(host_->processes, copy);
  const auto got = AwaitRecord(record);
  Sleep(100);  // the copy may still be ending
  DeleteFileA(copy.c_str());
  ASSERT_TRUE(got.has_value()) << "the copy never ran";
  EXPECT_EQ(got->values.at("folder"), "C:\\");
  EXPECT_EQ(got->values.at("name"), "kelvane_root_probe");
}

TEST_F(Win32HostTest, CommandsThatCannotStartAreFileNotFound) {
  for (const char* command :
       {"", "   ", "no_such_program_here.exe ab_auto.sav", "\"C:\\no such folder\\tool.exe\""}) {
    EXPECT_EQ(ErrorOf([&] { StartProcess(host_->processes, command); }), kFileNotFound) << command;
  }
}

// A wait for the safety pass (15 s at the least) that ended this soon was ended by an event or
// returned at once, not by its limit: the margin is wide enough that no load on the machine
// reaches it. How soon a wait wakes is measured by the benchmark.
constexpr milliseconds kEndedByAnEvent(kSafetyPassMilliseconds / 3);

// Times one wait.
milliseconds TimedWait(Desktop& desktop, WaitLimit limit) {
  const auto start = SteadyClock::now();
  desktop.PumpEventsAndWait(limit);
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// One change makes several notifications, and a wait ends at the first of them; waits until
// a wait runs to its end with nothing left over.
void Settle(Desktop& desktop) {
  for (int i = 0; i < 10; ++i) {
    if (TimedWait(desktop, WaitLimit::kFallback) >= milliseconds(200)) return;
  }
  ADD_FAILURE() << "the folder does not settle";
}

TEST_F(Win32HostTest, WaitReturnsAtOnceTheFirstTimeThenAfterTheInterval) {
  // The first wait returns at once whatever its limit.
  EXPECT_LT(TimedWait(host_->desktop, WaitLimit::kSafetyPass), kEndedByAnEvent);
  const milliseconds idle = TimedWait(host_->desktop, WaitLimit::kFallback);
  EXPECT_GE(idle, milliseconds(200));
  EXPECT_LT(idle, milliseconds(1000));
}

// The waits below end early on a change within a margin that the fallback also keeps: this
// shows that they wait on the folder's watch, not on the fallback's interval.
TEST_F(Win32HostTest, AWaitForTheSafetyPassOutlastsTheFallbackWhileTheFolderIsWatched) {
  host_->desktop.PumpEventsAndWait(WaitLimit::kSafetyPass);  // sets the watch up
  EXPECT_GE(TimedWait(host_->desktop, WaitLimit::kSafetyPass), milliseconds(1000))
      << "an idle folder is looked at again only rarely";
}

TEST_F(Win32HostTest, WaitNoticesEachKindOfChangeMadeSinceTheLastWait) {
  Write("ab_auto.sav", "old");
  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"create", [&] { Write("cd_auto.sav", "new"); }},
      {"write", [&] { Write("ab_auto.sav", "newer"); }},
      {"touch",
       [&] {
         HANDLE file = CreateFileA((folder_ + "\\ab_auto.sav").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
         const FILETIME time = FileTimeOf(1'700'000'000, 0);
         SetFileTime(file, nullptr, nullptr, &time);
         CloseHandle(file);
       }},
      {"rename",
       [&] {
         MoveFileA((folder_ + "\\cd_auto.sav").c_str(), (folder_ + "\\ef_auto.sav").c_str());
       }},
      {"delete", [&] { DeleteFileA((folder_ + "\\ef_auto.sav").c_str()); }},
  };
  host_->desktop.PumpEventsAndWait(WaitLimit::kFallback);  // the watch begins
  Settle(host_->desktop);                                  // and nothing has changed yet
  for (const auto& c : changes) {
    // Wine hears of a change from the kernel a moment later, however long that takes: the
    // wait for the safety pass ends when it does.
    c.make();
    EXPECT_LT(TimedWait(host_->desktop, WaitLimit::kSafetyPass), kEndedByAnEvent) << c.change;
    Settle(host_->desktop);
  }
}

TEST_F(Win32HostTest, WaitEndsEarlyForAWriteOrAMessageDuringIt) {
  host_->desktop.PumpEventsAndWait(WaitLimit::kFallback);
  const DWORD waiting_thread = GetCurrentThreadId();
  const struct {
    const char* cause;
    std::function<void()> act;
  } causes[] = {
      {"write", [&] { Write("ab_auto.sav", "data"); }},
      {"message", [&] { PostThreadMessageA(waiting_thread, WM_NULL, 0, 0); }},
  };
  for (const auto& c : causes) {
    std::thread actor([&] {
      Sleep(30);
      c.act();
    });
    const milliseconds waited = TimedWait(host_->desktop, WaitLimit::kSafetyPass);
    actor.join();
    EXPECT_LT(waited, kEndedByAnEvent) << c.cause;
    Settle(host_->desktop);
  }
}

TEST_F(Win32HostTest, WaitWatchesAgainWhenTheCurrentFolderChanges) {
  CreateDirectoryA((folder_ + "\\other").c_str(), nullptr);
  host_->desktop.PumpEventsAndWait(WaitLimit::kFallback);
  host_->files.SetCurrentPlace(folder_ + "\\other");
  EXPECT_LT(TimedWait(host_->desktop, WaitLimit::kSafetyPass), kEndedByAnEvent)
      << "a new watch: at once";
  Settle(host_->desktop);
  Write("other\\ab_auto.sav", "data");
  EXPECT_LT(TimedWait(host_->desktop, WaitLimit::kSafetyPass), kEndedByAnEvent)
      << "the new folder's change is seen";
}

// The user's own separators, as the regional settings keep them for the user.
class UserSeparators {
 public:
  UserSeparators() : decimal_(Get(LOCALE_SDECIMAL)), thousands_(Get(LOCALE_STHOUSAND)) {}
  ~UserSeparators() {
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal_.c_str());
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands_.c_str());
  }
  static bool Set(const char* decimal, const char* thousands) {
    return SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal) &&
           SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands);
  }

 private:
  static std::string Get(LCTYPE item) {
    char buffer[16] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
    return buffer;
  }
  std::string decimal_, thousands_;
};

TEST(Win32NumberFormat, ConversionsReadTheSeparatorsTheUserChose) {
  const UserSeparators kept;  // given back at the end
  struct Case {
    const char* decimal;
    const char* thousands;
    const char* text;
    int16_t value;
  };
  const Case cases[] = {
      {",", ".", "1.234,5", 1234},  // German
      {",", " ", "1 234,5", 1234},  // French, with a plain blank
      {".", ",", "1,234.5", 1234},  // English
      {".", "'", "1'234.5", 1234},  // Swiss
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(UserSeparators::Set(c.decimal, c.thousands));
    const NumberFormat format = NativeProfileServices().UserNumberFormat();
    EXPECT_EQ(format.decimal, c.decimal);
    EXPECT_EQ(format.thousands, c.thousands);
    EXPECT_EQ(TextToInteger16(c.text, format), c.value);
    EXPECT_EQ(TextToInteger32(c.text, format), c.value);
    // Half-way cases round to even with the user's decimal sign.
    EXPECT_EQ(TextToInteger16(std::string("2") + c.decimal + "5", format), 2);
    EXPECT_EQ(TextToInteger16(std::string("3") + c.decimal + "5", format), 4);
  }
}

// --- The contract that the fake host shares ---

class Win32World final : public HostWorld {
 public:
  Win32World() {
    GetCurrentDirectoryA(MAX_PATH, original_);
    host_->files.SetCurrentPlace(folder_);
  }
  ~Win32World() override {
    SetCurrentDirectoryA(original_);
    host_.reset();  // its change watch holds the folder open
  }
  HostServices GetHost() override { return *host_; }
  void AddFile(const std::string& name, const std::string& bytes, int64_t seconds) override {
    std::ofstream(folder_ + "\\" + name, std::ios::binary) << bytes;
    HANDLE file = CreateFileA((folder_ + "\\" + name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME time = FileTimeOf(seconds, 0);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }
  void AddFolder(const std::string& name) override {
    CreateDirectoryA((folder_ + "\\" + name).c_str(), nullptr);
  }
  std::string AddHiddenFile(const std::string& name) override {
    const std::string path = folder_ + "\\" + name;
    std::ofstream(path, std::ios::binary) << "x";
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return name;
  }
  std::string ProgramThatEnds() override { return "cmd.exe /c exit"; }
  bool SplitsLikeAShell() override { return false; }

 private:
  TempFolder temp_{"host"};
  std::string folder_ = temp_.Path();
  char original_[MAX_PATH] = {};
  std::unique_ptr<Host> host_ = MakeNativeHost();
};

std::unique_ptr<HostWorld> MakeWin32World() { return std::make_unique<Win32World>(); }
INSTANTIATE_TEST_SUITE_P(Win32, HostContract, testing::Values(&MakeWin32World),
                         [](const auto&) { return std::string("Win32"); });

}  // namespace
}  // namespace kelvane
