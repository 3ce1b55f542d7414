// Behaviour that every host shows, whether it is the native one or a fake: one suite, run on each.
// A second suite, NativeHostContract, holds what only a real system can show (waits that last
// a real time), and runs on each native host.
//
// A test file that has a host to check defines a HostWorld for it and instantiates the suites,
// once per executable (the header defines the tests). Name the instance: the default name is
// the factory's address, which changes from run to run and so hides the tests from CTest.
//
//   std::unique_ptr<HostWorld> MakeFakeWorld() { ... }
//   INSTANTIATE_TEST_SUITE_P(Fake, HostContract, testing::Values(&MakeFakeWorld),
//                            [](const auto&) { return std::string("Fake"); });
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/runtime/run_time_error.h"
#include "monitor/pace.h"
#include "tests/support/start_process.h"

namespace kelvane {

// A file that a world holds open; closed when dropped.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Appends bytes and hands them to the system at once, as a writer between two writes.
  virtual void Write(const std::string& bytes) = 0;
};

// A host and the means to put things into its current directory.
class HostWorld {
 public:
  virtual ~HostWorld() = default;
  virtual HostServices GetHost() = 0;
  // The running executable's full name, and the extension that its name has there.
  virtual std::string ExecutablePath() = 0;
  virtual std::string ExecutableExtension() { return ""; }
  // The full name of a folder of the world, for SetCurrentPlace.
  virtual std::string FolderPath(const std::string& name) = 0;
  // A normal file with these bytes, last modified at that many seconds (and nanoseconds, of
  // which the world may keep only its own step) since 1970 (UTC).
  virtual void AddFile(const std::string& name, const std::string& bytes, int64_t seconds,
                       int64_t nanoseconds = 0) = 0;
  // A file written now, at the world's own time.
  virtual void WriteNow(const std::string& name, const std::string& bytes) = 0;
  // Sets a file's last-modification time alone, as a restore or "touch" does.
  virtual void SetTime(const std::string& name, int64_t seconds) = 0;
  virtual void AddFolder(const std::string& name) = 0;
  // A hidden file made from this name; returns the name it has in the folder.
  virtual std::string AddHiddenFile(const std::string& name) = 0;
  // A file opened as a game opens its save: made empty, for writing; and one opened for
  // reading alone.
  virtual std::unique_ptr<OpenFile> OpenForWriting(const std::string& name) = 0;
  virtual std::unique_ptr<OpenFile> OpenForReading(const std::string& name) = 0;
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  virtual void Remove(const std::string& name) = 0;
  // Deletes an empty folder, or moves one, even the host's current folder where the system
  // lets a program do that; false where it does not (Windows keeps a process's current
  // folder in its place).
  virtual bool RemoveFolder(const std::string& name) = 0;
  virtual bool MoveFolder(const std::string& from, const std::string& to) = 0;
  // A program that the host can start and that ends at once by itself, named as a command
  // line names it.
  virtual std::string ProgramThatEnds() = 0;
  // True when the host splits a command line into words as a POSIX shell does, blanks before
  // the program included; Windows hands the line to CreateProcess, whose rules differ.
  virtual bool SplitsLikeAShell() { return true; }
  // A program name that no command of the host can start.
  virtual std::string MissingProgram() { return "kelvane-no-such-program"; }
  // The longest that an idle wait for the fallback interval (250 ms) may last on this system.
  virtual std::chrono::milliseconds LongestFallbackWait() { return std::chrono::milliseconds(320); }
};

using HostWorldFactory = std::unique_ptr<HostWorld> (*)();

class HostContract : public testing::TestWithParam<HostWorldFactory> {
 protected:
  void SetUp() override { world_ = GetParam()(); }
  HostServices host() { return world_->GetHost(); }
  std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + host().facts.PathSeparator() + name;
  }

  // The error number that an action raises, or 0 when it raises none.
  template <typename Action>
  static int32_t ErrorOf(Action action) {
    try {
      action();
    } catch (const RunTimeError& error) {
      return error.Number();
    }
    return 0;
  }

  // The error that an action raises, or nothing.
  template <typename Action>
  static std::optional<RunTimeError> ErrorRaised(Action action) {
    try {
      action();
    } catch (const RunTimeError& error) {
      return error;
    }
    return std::nullopt;
  }

  std::unique_ptr<HostWorld> world_;
};

TEST_P(HostContract, TheCurrentPlaceIsThereUntilItsFolderIsDeletedOrMovedAway) {
  // Made current, then taken away, then a new folder made at its name: the current place is
  // no longer there until that one is made current. A system that keeps the current folder
  // in its place has nothing to tell.
  for (const bool deleted : {true, false}) {
    world_->AddFolder("game");
    host().files.SetCurrentPlace(world_->FolderPath("game"));
    EXPECT_TRUE(host().files.CurrentPlaceIsThere()) << deleted;
    const bool taken_away =
        deleted ? world_->RemoveFolder("game") : world_->MoveFolder("game", "moved");
    if (taken_away) {
      EXPECT_FALSE(host().files.CurrentPlaceIsThere()) << deleted;
      world_->AddFolder("game");
      EXPECT_FALSE(host().files.CurrentPlaceIsThere()) << deleted << ": another at its name";
      host().files.SetCurrentPlace(world_->FolderPath("game"));
      EXPECT_TRUE(host().files.CurrentPlaceIsThere()) << deleted;
    }
    host().files.SetCurrentPlace(world_->FolderPath("."));
    world_->RemoveFolder("game");
    if (!taken_away) {
      GTEST_SKIP() << "the system keeps a program's current folder in its place";
    }
  }
}

TEST_P(HostContract, ProgramFactsNameTheRunningExecutable) {
  const std::string folder = host().facts.ProgramFolder();
  const std::string name = host().facts.ProgramBaseName();
  EXPECT_NE(folder.back(), host().facts.PathSeparator());
  EXPECT_EQ(InFolder(folder, name) + world_->ExecutableExtension(), world_->ExecutablePath());
}

TEST_P(HostContract, ListingGivesNormalFilesOnly) {
  auto list = [&] {
    std::vector<std::string> names;
    auto listing = host().files.ListCurrentDirectory();
    while (auto name = listing->Next()) names.push_back(*name);
    std::sort(names.begin(), names.end());  // the order is each host's own
    return names;
  };
  EXPECT_TRUE(list().empty()) << "an empty folder's listing ends at once";
  world_->AddFile("ab_auto.sav", "x", 1000000000);
  world_->AddFile("cd_auto.sav", "x", 1000000000);
  world_->AddFolder("ef_auto.sav");
  const std::string hidden = world_->AddHiddenFile("gh_auto.sav");
  EXPECT_EQ(list(), (std::vector<std::string>{"ab_auto.sav", "cd_auto.sav"})) << hidden;
}

TEST_P(HostContract, FileTimesAreWholeSecondsRoundedDownOfNormalFilesElseFileNotFound) {
  const struct {
    int64_t seconds;
    int64_t nanoseconds;
  } times[] = {
      {1000000000, 999999900},  // a moment before the next second is still this one
      {0, 0},
      {-86400, 0},
      {-1, 500000000},          // before 1970 the second is rounded down too
      {4102444800, 500000000},  // 2100, beyond 32-bit seconds
  };
  for (const auto& t : times) {
    world_->AddFile("save", "x", t.seconds, t.nanoseconds);
    EXPECT_EQ(host().files.FileModified("save").Seconds(), t.seconds) << t.seconds;
  }
  world_->AddFolder("folder");
  const std::string under_nothing = InFolder(InFolder("no", "such"), "path.sav");
  for (const std::string& name : {std::string("missing.sav"), std::string(""), under_nothing}) {
    EXPECT_EQ(ErrorOf([&] { host().files.FileModified(name); }), kFileNotFound) << name;
  }
  // Only a name that is not there is "File not found": a folder in a file's place is a file
  // that can't be looked at, never one that is gone.
  EXPECT_EQ(ErrorOf([&] { host().files.FileModified("folder"); }), kPathFileAccessError);
}

TEST_P(HostContract, AFileWrittenNowIsNeverLaterThanTheClock) {
  for (int i = 0; i < 50; ++i) {
    const std::string name = "fresh" + std::to_string(i);
    world_->WriteNow(name, "x");
    const DateTime written = host().files.FileModified(name);
    EXPECT_GE(host().clock.Now(), written) << name;
  }
}

TEST_P(HostContract, FileStateGivesTheSizeElseFileNotFoundOnlyWhenNotThere) {
  world_->AddFile("ab_auto.sav", "hello", 1000000000);
  world_->AddFile("cd_auto.sav", "hello", 1000000001);
  world_->AddFolder("folder");
  EXPECT_EQ(host().files.FileStateOf("ab_auto.sav").size, 5);
  EXPECT_NE(host().files.FileStateOf("ab_auto.sav"), host().files.FileStateOf("cd_auto.sav"));
  EXPECT_EQ(ErrorOf([&] { host().files.FileStateOf("missing.sav"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host().files.FileStateOf("folder"); }), kPathFileAccessError);
}

// A failed call keeps the system's cause: its code, its reason in its own words, and the
// call with the file that it was about, so that a report can tell one failure from another
// of the same number.
TEST_P(HostContract, FailuresKeepTheSystemsCodeReasonAndTheFailedCall) {
  world_->AddFolder("folder");
  const struct {
    const char* what;
    std::function<void()> action;
    int32_t number;
    const char* subject;  // named in the failed call
  } cases[] = {
      {"the time of a missing file", [&] { host().files.FileModified("missing.sav"); },
       kFileNotFound, "missing.sav"},
      {"the time of a folder", [&] { host().files.FileModified("folder"); }, kPathFileAccessError,
       "folder"},
      {"the state of a folder", [&] { host().files.FileStateOf("folder"); }, kPathFileAccessError,
       "folder"},
      {"opening a missing file", [&] { host().files.OpenBinary("missing.sav"); }, kFileNotFound,
       "missing.sav"},
      {"the writers of a missing file", [&] { host().writers.WritersOf("missing.sav"); },
       kFileNotFound, "missing.sav"},
  };
  for (const auto& c : cases) {
    const std::optional<RunTimeError> error = ErrorRaised(c.action);
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_EQ(error->Number(), c.number) << c.what;
    EXPECT_NE(error->Cause().code, 0) << c.what;
    EXPECT_FALSE(error->Cause().reason.empty()) << c.what;
    EXPECT_NE(error->Cause().call.find(c.subject), std::string::npos)
        << c.what << ": " << error->Cause().call;
    EXPECT_NE(ErrorPhrase(*error).find(error->Cause().reason), std::string::npos) << c.what;
  }
}

TEST_P(HostContract, BinaryReadsSignedLittleEndianWordsAtOneBasedPositionsElseInputPastEnd) {
  std::string bytes(700, '\0');
  bytes[0] = 0x2C, bytes[1] = 0x01;          // 300 at position 1
  bytes[10] = 0x30, bytes[11] = 0x00;        // 48 at position 11
  bytes[28] = 0x78, bytes[29] = 0x00;        // 120 at position 29
  bytes[668] = '\xFF', bytes[669] = '\xFF';  // -1 at position 669
  bytes[698] = 0x00, bytes[699] = '\x80';    // -32768 at position 699
  world_->AddFile("save", bytes, 1000000000);
  auto file = host().files.OpenBinary("save");
  const struct {
    int64_t position;
    int32_t value;
  } words[] = {{1, 300}, {11, 48}, {29, 120}, {669, -1}, {699, -32768}, {28, 0x7800}};
  for (const auto& w : words) EXPECT_EQ(file->ReadInt16(w.position), w.value) << w.position;
  // The word must lie wholly in the file.
  for (int64_t position : {int64_t{700}, int64_t{701}, int64_t{100000}, int64_t{1} << 40}) {
    EXPECT_EQ(ErrorOf([&] { file->ReadInt16(position); }), kInputPastEndOfFile) << position;
  }
  EXPECT_EQ(file->ReadInt16(1), 300) << "a failed read leaves the file usable";

  world_->AddFolder("folder");
  EXPECT_EQ(ErrorOf([&] { host().files.OpenBinary("missing.sav"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host().files.OpenBinary("folder")->ReadInt16(1); }),
            kPathFileAccessError);
}

TEST_P(HostContract, TheWritersOfAFileAreToldThroughAPauseAndFreeAtTheClose) {
  world_->AddFile("ab_auto.sav", "old", 1000000000);
  EXPECT_EQ(host().writers.WritersOf("ab_auto.sav"), Writers::kNone);
  std::unique_ptr<OpenFile> game = world_->OpenForWriting("ab_auto.sav");
  EXPECT_EQ(host().writers.WritersOf("ab_auto.sav"), Writers::kSome)
      << "opened, nothing written yet";
  game->Write("abc");
  EXPECT_EQ(host().writers.WritersOf("ab_auto.sav"), Writers::kSome) << "a writer that pauses";
  std::unique_ptr<OpenFile> reader = world_->OpenForReading("ab_auto.sav");
  game.reset();
  EXPECT_EQ(host().writers.WritersOf("ab_auto.sav"), Writers::kNone) << "a reader is no writer";
  reader.reset();
  EXPECT_EQ(ErrorOf([&] { host().writers.WritersOf("cd_auto.sav"); }), kFileNotFound);
}

TEST_P(HostContract, EmptyCommandCannotStart) {
  EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, ""); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, "   "); }), kFileNotFound);
}

TEST_P(HostContract, BlanksBetweenTheWordsOfACommandChangeNothing) {
  const std::string program = world_->ProgramThatEnds();
  EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, program); }), 0);
  EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, program + "   x  y "); }), 0);
  if (world_->SplitsLikeAShell()) {
    EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, "  " + program + " x"); }), 0);
  }
}

TEST_P(HostContract, TheProgramSearchFindsWhatACommandWouldStart) {
  const std::string program = world_->ProgramThatEnds();
  const ProgramSearch found = host().processes.FindProgram(program + " x");
  EXPECT_TRUE(found.splits);
  EXPECT_TRUE(found.found.has_value()) << found.name;
  EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, program + " x"); }), 0);

  const std::string missing = world_->MissingProgram();
  const ProgramSearch lost = host().processes.FindProgram(missing + " $AUTOSAVE");
  EXPECT_EQ(lost.name, missing);
  EXPECT_EQ(lost.found, std::nullopt);
  EXPECT_EQ(ErrorOf([&] { StartProcess(host().processes, missing + " x"); }), kFileNotFound);

  EXPECT_FALSE(host().processes.FindProgram(program + " \"open").splits);
  EXPECT_EQ(host().processes.FindProgram("").name, "");
}

// --- What only a real system shows: waits that last a real time ---

class NativeHostContract : public HostContract {
 protected:
  using milliseconds = std::chrono::milliseconds;

  // A wait for the safety pass (15 s at the least) that ended this soon was ended by an
  // event or returned at once, not by its limit: the margin is wide enough that no load on
  // the machine reaches it. How soon a wait wakes is measured by the benchmark.
  static constexpr milliseconds kEndedByAnEvent{kSafetyPassMilliseconds / 3};

  milliseconds TimedWait(int64_t limit) {
    const auto start = std::chrono::steady_clock::now();
    host().desktop.PumpEventsAndWait(limit);
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  }

  // Runs `change` on another thread 50 ms from now and times one wait.
  milliseconds WaitWhile(const std::function<void()>& change,
                         int64_t limit = kSafetyPassMilliseconds) {
    std::thread changer([&] {
      std::this_thread::sleep_for(milliseconds(50));
      change();
    });
    const milliseconds waited = TimedWait(limit);
    changer.join();
    return waited;
  }

  // One change makes several events (open, each write, close), and a wait ends at the first
  // of them; waits until a wait runs to its end with nothing left over.
  void Settle() {
    for (int i = 0; i < 10; ++i) {
      if (TimedWait(kFallbackMilliseconds) >= milliseconds(200)) return;
    }
    ADD_FAILURE() << "the folder does not settle";
  }
};

TEST_P(NativeHostContract, TheClockIsTheSystemsTime) {
  EXPECT_LE(std::abs(host().clock.Now().Seconds() - static_cast<int64_t>(std::time(nullptr))), 1);
}

TEST_P(NativeHostContract, TheFirstWaitReturnsAtOnceLaterOnesBlockForTheFallback) {
  // The first wait returns at once whatever its limit: asked for the safety pass, it shows
  // that against a margin that no load reaches.
  EXPECT_LT(TimedWait(kSafetyPassMilliseconds), kEndedByAnEvent);
  const milliseconds idle = TimedWait(kFallbackMilliseconds);
  EXPECT_GE(idle, milliseconds(200)) << "waits rather than spins";
  EXPECT_LE(idle, world_->LongestFallbackWait());
}

TEST_P(NativeHostContract, AWaitForTheSafetyPassOutlastsTheFallbackWhileTheFolderIsWatched) {
  TimedWait(kSafetyPassMilliseconds);  // sets the watch up
  EXPECT_GE(TimedWait(kSafetyPassMilliseconds), milliseconds(1000))
      << "an idle folder is looked at again only rarely";
  EXPECT_LT(WaitWhile([&] { world_->WriteNow("ab_auto.sav", "new"); }), kEndedByAnEvent)
      << "a change still ends the wait";
}

TEST_P(NativeHostContract, EachKindOfChangeInTheCurrentDirectoryEndsTheWait) {
  world_->WriteNow("ab_auto.sav", "old");
  world_->WriteNow("elsewhere", "x");
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"rewrite", [&] { world_->WriteNow("ab_auto.sav", "new"); }},
      {"create", [&] { world_->WriteNow("cd_auto.sav", "new"); }},
      {"rename over", [&] { world_->Rename("elsewhere", "ab_auto.sav"); }},
      {"time set back", [&] { world_->SetTime("cd_auto.sav", 1000); }},
      {"rename", [&] { world_->Rename("cd_auto.sav", "ef_auto.sav"); }},
      {"remove", [&] { world_->Remove("ef_auto.sav"); }},
  };
  TimedWait(kFallbackMilliseconds);  // sets the watch up
  Settle();                          // and nothing has changed yet
  for (const auto& c : changes) {
    const milliseconds waited = WaitWhile(c.change);
    EXPECT_GE(waited, milliseconds(45)) << c.what << ": woke before the change";
    EXPECT_LT(waited, kEndedByAnEvent) << c.what << ": the change did not end the wait";
    Settle();
  }
}

TEST_P(NativeHostContract, TheWaitFollowsTheCurrentDirectory) {
  world_->AddFolder("next");
  TimedWait(kFallbackMilliseconds);
  host().files.SetCurrentPlace(world_->FolderPath("next"));
  EXPECT_LT(TimedWait(kSafetyPassMilliseconds), kEndedByAnEvent)
      << "a new place is looked at again at once";
  Settle();
  EXPECT_GE(WaitWhile([&] { world_->WriteNow("old_place", "x"); }, kFallbackMilliseconds),
            milliseconds(200));
  EXPECT_LT(WaitWhile([&] { world_->WriteNow(InFolder("next", "new_place"), "x"); }),
            kEndedByAnEvent);
}

}  // namespace kelvane
