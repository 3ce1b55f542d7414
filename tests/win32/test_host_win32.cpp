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
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"
#include "host/runtime/windows_command.h"
#include "monitor/autosave_names.h"
#include "monitor/pace.h"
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
  for (const char* name : {"ab_auto.sav", "He_Auto.HOT", "CD_AUTO.SAV", "ca_auto.hot", "kept.txt",
                           "x_auto.hot", "ab_auto.hots", "ab_auto.ho", "ab_auto", "Na_Auto.NET",
                           "Na_Auto2.NET", "B_Auto.SAV", "_auto.sav", "abc_auto.sav"}) {
    Write(name, "x");
  }
  CreateDirectoryA((folder_ + "\\zz_auto.hot").c_str(), nullptr);
  // What Windows itself gives for the wildcard that the search asks for: every autosave.
  const std::vector<std::string> narrowed = ListedNames(PlatformWildcard(kAutosaveNamePatterns));
  for (const char* name : {"B_Auto.SAV", "CD_AUTO.SAV", "He_Auto.HOT", "Na_Auto.NET", "ab_auto.sav",
                           "ca_auto.hot", "x_auto.hot"}) {
    EXPECT_TRUE(std::find(narrowed.begin(), narrowed.end(), name) != narrowed.end())
        << name << " in " << ::testing::PrintToString(narrowed);
  }
  // And the search's own listing: those names alone, each once.
  WildcardListing listing(host_->files);
  std::vector<std::string> names;
  for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
       name = listing.Next()) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"B_Auto.SAV", "CD_AUTO.SAV", "He_Auto.HOT", "Na_Auto.NET",
                                      "ab_auto.sav", "ca_auto.hot", "x_auto.hot"}));
}

// What a listener of the names passed over heard.
struct HeardNames final : UnlistedNameListener {
  void Unlisted(const UnlistedName& name) override {
    heard.push_back(name.shown + " " + name.characters);
  }
  std::vector<std::string> heard;
};

TEST_F(Win32HostTest, ANameThatTheAnsiCodePageLacksIsPassedOverAndTold) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "a UTF-8 code page holds every name";
  Write("ab_auto.sav", "x");
  // Made as a Unicode program names files: Tibetan letters and a face beyond the first 65,536
  // characters, which no ANSI code page holds.
  wchar_t folder[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, folder_.c_str(), -1, folder, MAX_PATH);
  for (const wchar_t* name :
       {L"\x0F40_auto.sav", L"\x0F40\xD83D\xDE00_auto.sav", L"\x0F40\x0F41\x0F42_auto.sav"}) {
    const HANDLE file = CreateFileW((std::wstring(folder) + L"\\" + name).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  HeardNames all;
  host_->files.TellUnlistedNamesTo(&all);
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"ab_auto.sav"});
  std::sort(all.heard.begin(), all.heard.end());
  EXPECT_EQ(all.heard,
            (std::vector<std::string>{"???_auto.sav U+0F40, U+0F41, U+0F42",
                                      "??_auto.sav U+0F40, U+1F600", "?_auto.sav U+0F40"}));
  // The search's listing finds the autosave beside them, and hears of those passed over that
  // have an autosave's name.
  HeardNames autosaves;
  {
    const UnlistedMatches matches(host_->files, kAutosaveNamePatterns,
                                  [&](const UnlistedName& name) { autosaves.Unlisted(name); });
    WildcardListing listing(host_->files);
    EXPECT_EQ(listing.First(kAutosaveNamePatterns), "ab_auto.sav");
    EXPECT_EQ(listing.Next(), "");
  }
  std::sort(autosaves.heard.begin(), autosaves.heard.end());
  EXPECT_EQ(autosaves.heard,
            (std::vector<std::string>{"??_auto.sav U+0F40, U+1F600", "?_auto.sav U+0F40"}));
  // Each look at a name that the listing gives reaches its file.
  EXPECT_EQ(ErrorOf([&] { host_->files.FileStateOf("ab_auto.sav"); }), 0);
}

TEST_F(Win32HostTest, OpenBinaryFailuresHaveTheirNumbers) {
  CreateDirectoryA((folder_ + "\\folder").c_str(), nullptr);
  Write("locked.sav", "abcd");
  // Another program holds the file and shares nothing, as a game may while it writes.
  HANDLE writer = CreateFileA((folder_ + "\\locked.sav").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // Each keeps the system's code and its words for it, and the call that failed.
  const struct {
    const char* name;
    int32_t error;
    DWORD code;
  } cases[] = {
      {"missing.sav", kFileNotFound, ERROR_FILE_NOT_FOUND},
      {"folder", kPathFileAccessError, ERROR_ACCESS_DENIED},
      {"locked.sav", kPermissionDenied, ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    try {
      host_->files.OpenBinary(c.name);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.error) << c.name;
      EXPECT_EQ(error.Cause().code, static_cast<int64_t>(c.code)) << c.name;
      EXPECT_EQ(error.Cause().call, std::string("CreateFile ") + c.name);
      EXPECT_FALSE(error.Cause().reason.empty()) << c.name;
      EXPECT_EQ(error.Cause().reason.find("Windows error"), std::string::npos)
          << c.name << ": the system has words for it: " << error.Cause().reason;
      EXPECT_NE(error.Cause().reason.back(), '\n') << c.name;
    }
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

TEST_F(Win32HostTest, TheSharingChecksTryOnAFileOfItsOwnLeavesNothingBehind) {
  Write("ab_auto.sav", "old");
  // The game writes through the C runtime, which shares reading and writing.
  std::FILE* game = std::fopen((folder_ + "\\ab_auto.sav").c_str(), "wb");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(host_->writers.WritersOf("ab_auto.sav"), Writers::kSome);
  std::fclose(game);
  // "Held" was trusted after a try on a file of the host's own, which is gone again.
  WIN32_FIND_DATAA found;
  const HANDLE probe = FindFirstFileA((folder_ + "\\.kelvane-sharing-probe*").c_str(), &found);
  EXPECT_EQ(probe, INVALID_HANDLE_VALUE) << found.cFileName;
  if (probe != INVALID_HANDLE_VALUE) FindClose(probe);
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
// KELVANE_LOCK_FOLDER names, says so in a file there, and waits to be ended. Run alone it
// skips itself, and says so.
TEST(Win32MonitorLockHolder, TakesTheLockAndWaits) {
  const char* folder = std::getenv("KELVANE_LOCK_FOLDER");
  if (folder == nullptr)
    GTEST_SKIP() << "the other process of "
                    "Win32HostTest.TheMonitorLockIsOnePerFolderAndEndsWithItsHolderHoweverItEnds, "
                    "which runs it";
  std::unique_ptr<Host> host = MakeNativeHost();
  host->files.SetCurrentPlace(folder);
  ASSERT_FALSE(host->monitor_lock.LockFolderForMonitor().holder.has_value());
  std::ofstream(std::string(folder) + "\\locked") << GetCurrentProcessId();
  Sleep(INFINITE);
}

TEST_F(Win32HostTest, TheMonitorLockIsOnePerFolderAndEndsWithItsHolderHoweverItEnds) {
  // Another process takes the lock, and is terminated as a crash ends it.
  SetEnvironmentVariableA("KELVANE_LOCK_FOLDER", folder_.c_str());
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command =
      std::string("\"") + self + "\" --gtest_filter=Win32MonitorLockHolder.TakesTheLockAndWaits";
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
  const std::optional<MonitorHolder> other = host_->monitor_lock.LockFolderForMonitor().holder;
  ASSERT_TRUE(other.has_value()) << "a second monitor of the folder took the lock";
  EXPECT_EQ(other->build, "Windows");
  EXPECT_EQ(other->process_id, static_cast<int64_t>(holder.dwProcessId));
  EXPECT_TRUE(TerminateProcess(holder.hProcess, 9));
  WaitForSingleObject(holder.hProcess, 30000);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
  EXPECT_FALSE(host_->monitor_lock.LockFolderForMonitor().holder.has_value())
      << "a lock outlived its holder";
  std::ifstream file(folder_ + "\\.kelvane.lock");
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "Windows " + std::to_string(GetCurrentProcessId()));
}

// Only a lock file of Kelvane's is ever written, and only one just made: whatever else is in
// its place is left as it is, and a second monitor is kept out all the same. (Unix links,
// which a Windows program can't make under Wine, are tried from Linux, end to end.)
TEST_F(Win32HostTest, TheMonitorLockWritesOnlyAFileItMadeAndASecondMonitorIsKeptOutWhatever) {
  const std::string notes = folder_ + "\\notes.txt";
  const struct {
    const char* what;
    std::function<void(const std::string& lock)> make;
    MonitorGuard guard;
  } cases[] = {
      {"no lock file yet", [](const std::string&) {}, MonitorGuard::kLockFile},
      {"an older build's lock file",
       [](const std::string& lock) { std::ofstream(lock, std::ios::binary) << "Linux 28778\n"; },
       MonitorGuard::kLockFile},
      {"a second name of a player's file",
       [&](const std::string& lock) {
         ASSERT_TRUE(CreateHardLinkA(lock.c_str(), notes.c_str(), nullptr));
       },
       MonitorGuard::kThisBuild},
      {"a file of the player's",
       [](const std::string& lock) { std::ofstream(lock, std::ios::binary) << "my notes\n"; },
       MonitorGuard::kThisBuild},
      {"a folder",
       [](const std::string& lock) { ASSERT_TRUE(CreateDirectoryA(lock.c_str(), nullptr)); },
       MonitorGuard::kThisBuild},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string game = folder_ + "\\game" + std::to_string(++number);
    const std::string lock = game + "\\.kelvane.lock";
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    std::ofstream(notes, std::ios::binary | std::ios::trunc) << "my notes\n";
    c.make(lock);
    auto first = MakeNativeHost();
    auto second = MakeNativeHost();
    first->files.SetCurrentPlace(game);
    const MonitorLockResult taken = first->monitor_lock.LockFolderForMonitor();
    EXPECT_FALSE(taken.holder.has_value()) << c.what;
    EXPECT_EQ(taken.guard, c.guard) << c.what;
    const MonitorLockResult refused = second->monitor_lock.LockFolderForMonitor();
    EXPECT_TRUE(refused.holder.has_value()) << c.what << ": a second monitor took the folder";
    first.reset();
    EXPECT_FALSE(second->monitor_lock.LockFolderForMonitor().holder.has_value()) << c.what;
    second.reset();
    SetCurrentDirectoryA(folder_.c_str());
    std::ifstream read(notes, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "my notes\n") << c.what;
    const DWORD attributes = GetFileAttributesA(lock.c_str());
    if (c.guard == MonitorGuard::kLockFile) {
      // Under Wine the Linux number of this process follows, on a line of its own.
      std::ifstream file(lock, std::ios::binary);
      std::string text;
      std::getline(file, text);
      EXPECT_EQ(text, "Windows " + std::to_string(GetCurrentProcessId())) << c.what;
      EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << c.what;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      std::ifstream file(lock, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "my notes\n") << c.what;
    }
    // Nothing is left beside it.
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA((game + "\\*").c_str(), &entry);
    int entries = 0;
    do {
      ++entries;
    } while (FindNextFileA(listing, &entry));
    FindClose(listing);
    EXPECT_EQ(entries, 3) << c.what << ": '.', '..' and the lock file";
  }
}

// Under Wine the lock file names this process as Linux shows it too, so that a player who
// sees a second start's box can find the one that runs.
TEST_F(Win32HostTest, UnderWineTheLockFileNamesTheLinuxProcess) {
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) {
    GTEST_SKIP() << "not under Wine";
  }
  ASSERT_FALSE(host_->monitor_lock.LockFolderForMonitor().holder.has_value());
  std::ifstream file(folder_ + "\\.kelvane.lock", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(file), {});
  const std::optional<MonitorHolder> holder = ParseMonitorHolder(text);
  ASSERT_TRUE(holder.has_value()) << text;
  EXPECT_TRUE(holder->under_wine) << text;
  ASSERT_GT(holder->linux_process_id, 0) << text;
  // That Linux process runs this program: its command line names it.
  std::ifstream command("Z:\\proc\\" + std::to_string(holder->linux_process_id) + "\\cmdline",
                        std::ios::binary);
  const std::string line(std::istreambuf_iterator<char>(command), {});
  EXPECT_NE(line.find("test_host_win32"), std::string::npos) << line;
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

TEST_F(Win32HostTest, AFileThereThatCanNotStartIsToldAsWhatItIs) {
  Write("readme.txt", "Read me.\r\n");
  Write("announce.sh", "echo \"$1\"\n");
  Write("announce", "#!/bin/sh\n");
  // CreateProcess runs a program whatever its extension.
  ASSERT_TRUE(CopyFileA(Recorder().c_str(), (folder_ + "\\tool.bin").c_str(), FALSE));
  Write("report.bat", "@echo off\r\n");
  CreateDirectoryA((folder_ + "\\tools").c_str(), nullptr);
  CreateDirectoryA((folder_ + "\\My Tools").c_str(), nullptr);
  CopyFileA(Recorder().c_str(), (folder_ + "\\My Tools\\run.exe").c_str(), FALSE);
  // A DOS program: "MZ", its header and code, and no Windows program's header where the
  // header's word at 0x3C points.
  Write("dos.exe", "MZ\x90" + std::string(0x39, '\0') + std::string("\x40\0\0\0", 4) +
                       "\xB4\x4C\xCD\x21" + std::string(16, '\0'));
  const struct {
    const char* command;
    ProgramFault fault;
    bool found;
    const char* name = nullptr;  // the program's name when the search reads more than its part
  } cases[] = {
      {"readme.txt", ProgramFault::kNotAProgram, false},
      {"announce.sh $AUTOSAVE", ProgramFault::kOtherSystem, false},
      {"announce five", ProgramFault::kOtherSystem, false},
      {"dos.exe $AUTOSAVE", ProgramFault::kDosProgram, false},
      {"dos", ProgramFault::kDosProgram, false},
      {"tool.bin", ProgramFault::kNone, true},
      {"report.bat", ProgramFault::kNone, true},
      {"no_such_program_here.exe", ProgramFault::kNone, false},
      {"tools", ProgramFault::kFolder, false},
      // An unquoted name with a blank: found as CreateProcess guesses its end, and started.
      {"My Tools\\run.exe $AUTOSAVE", ProgramFault::kNone, true, "My Tools\\run.exe"},
      {"My Tools\\run", ProgramFault::kNone, true, "My Tools\\run"},
      {"\"My\" Tools\\run.exe", ProgramFault::kNone, false},
  };
  for (const auto& c : cases) {
    const ProgramSearch search = host_->processes.FindProgram(c.command);
    EXPECT_EQ(search.found.has_value(), c.found) << c.command;
    EXPECT_EQ(search.fault, c.fault) << c.command;
    EXPECT_EQ(search.name, c.name != nullptr ? c.name : SplitProgramPart(c.command).program)
        << c.command;
    EXPECT_EQ(search.found_past_blank, c.name != nullptr) << c.command;
    // The start is refused as the system refuses it: a file that is there but no program is
    // no missing file, and a folder is none either. What the search finds starts. 64-bit
    // Windows refuses a DOS program so too; Wine says that it is not found.
    if (c.fault == ProgramFault::kFolder) {
      EXPECT_EQ(ErrorOf([&] { StartProcess(host_->processes, c.command); }), kFileNotFound)
          << c.command;
    } else if (c.fault == ProgramFault::kDosProgram) {
      EXPECT_NE(ErrorOf([&] { StartProcess(host_->processes, c.command); }), 0) << c.command;
    } else if (c.fault != ProgramFault::kNone) {
      EXPECT_EQ(ErrorOf([&] { StartProcess(host_->processes, c.command); }), kPathFileAccessError)
          << c.command;
    } else if (c.name != nullptr) {
      EXPECT_EQ(ErrorOf([&] { StartProcess(host_->processes, c.command); }), 0) << c.command;
    }
  }
}

// A wait for the safety pass (15 s at the least) that ended this soon was ended by an event or
// returned at once, not by its limit: the margin is wide enough that no load on the machine
// reaches it. How soon a wait wakes is measured by the benchmark.
constexpr milliseconds kEndedByAnEvent(kSafetyPassMilliseconds / 3);

// Times one wait.
milliseconds TimedWait(Desktop& desktop, int64_t limit) {
  const auto start = SteadyClock::now();
  desktop.PumpEventsAndWait(limit);
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

TEST_F(Win32HostTest, AMessageDuringTheWaitEndsIt) {
  host_->desktop.PumpEventsAndWait(kFallbackMilliseconds);
  const DWORD waiting_thread = GetCurrentThreadId();
  std::thread actor([&] {
    Sleep(30);
    PostThreadMessageA(waiting_thread, WM_NULL, 0, 0);
  });
  const milliseconds waited = TimedWait(host_->desktop, kSafetyPassMilliseconds);
  actor.join();
  EXPECT_LT(waited, kEndedByAnEvent);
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

// A file of the world held open through the C runtime, as the game holds its save.
class RuntimeFile final : public OpenFile {
 public:
  RuntimeFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {
    EXPECT_NE(file_, nullptr) << path;
  }
  ~RuntimeFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Write(const std::string& bytes) override {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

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
  std::string ExecutablePath() override {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    return module;
  }
  std::string ExecutableExtension() override { return ".exe"; }
  std::string FolderPath(const std::string& name) override { return Path(name); }
  void AddFile(const std::string& name, const std::string& bytes, int64_t seconds,
               int64_t nanoseconds) override {
    WriteNow(name, bytes);
    SetTimeOf(name, FileTimeOf(seconds, nanoseconds / 100));
  }
  void WriteNow(const std::string& name, const std::string& bytes) override {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  void SetTime(const std::string& name, int64_t seconds) override {
    SetTimeOf(name, FileTimeOf(seconds, 0));
  }
  void AddFolder(const std::string& name) override {
    CreateDirectoryA(Path(name).c_str(), nullptr);
  }
  std::string AddHiddenFile(const std::string& name) override {
    std::ofstream(Path(name), std::ios::binary) << "x";
    SetFileAttributesA(Path(name).c_str(), FILE_ATTRIBUTE_HIDDEN);
    return name;
  }
  std::unique_ptr<OpenFile> OpenForWriting(const std::string& name) override {
    return std::make_unique<RuntimeFile>(Path(name), "wb");
  }
  std::unique_ptr<OpenFile> OpenForReading(const std::string& name) override {
    return std::make_unique<RuntimeFile>(Path(name), "rb");
  }
  void Rename(const std::string& from, const std::string& to) override {
    EXPECT_TRUE(MoveFileExA(Path(from).c_str(), Path(to).c_str(), MOVEFILE_REPLACE_EXISTING));
  }
  void Remove(const std::string& name) override { EXPECT_TRUE(DeleteFileA(Path(name).c_str())); }
  bool RemoveFolder(const std::string& name) override {
    return RemoveDirectoryA(Path(name).c_str()) != 0;
  }
  bool MoveFolder(const std::string& from, const std::string& to) override {
    return MoveFileExA(Path(from).c_str(), Path(to).c_str(), 0) != 0;
  }
  std::string ProgramThatEnds() override { return "cmd.exe /c exit"; }
  bool SplitsLikeAShell() override { return false; }
  std::chrono::milliseconds LongestFallbackWait() override { return milliseconds(1000); }

 private:
  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

  void SetTimeOf(const std::string& name, const FILETIME& time) {
    HANDLE file = CreateFileA(Path(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }

  TempFolder temp_{"host"};
  std::string folder_ = temp_.Path();
  char original_[MAX_PATH] = {};
  std::unique_ptr<Host> host_ = MakeNativeHost();
};

std::unique_ptr<HostWorld> MakeWin32World() { return std::make_unique<Win32World>(); }
INSTANTIATE_TEST_SUITE_P(Win32, HostContract, testing::Values(&MakeWin32World),
                         [](const auto&) { return std::string("Win32"); });
INSTANTIATE_TEST_SUITE_P(Win32, NativeHostContract, testing::Values(&MakeWin32World),
                         [](const auto&) { return std::string("Win32"); });

}  // namespace
}  // namespace kelvane
