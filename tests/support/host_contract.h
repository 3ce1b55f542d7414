// Behaviour that every host shows, whether it is the native one or a fake: one suite, run on each.
//
// A test file that has a host to check defines a HostWorld for it and instantiates the suite,
// once per executable (the header defines the tests). Name the instance: the default name is
// the factory's address, which changes from run to run and so hides the tests from CTest.
//
//   std::unique_ptr<HostWorld> MakeFakeWorld() { ... }
//   INSTANTIATE_TEST_SUITE_P(Fake, HostContract, testing::Values(&MakeFakeWorld),
//                            [](const auto&) { return std::string("Fake"); });
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/runtime/run_time_error.h"
#include "tests/support/start_process.h"

namespace kelvane {

// A host and the means to put things into its current directory.
class HostWorld {
 public:
  virtual ~HostWorld() = default;
  virtual HostServices GetHost() = 0;
  // A normal file with these bytes, last modified at that many seconds since 1970 (UTC).
  virtual void AddFile(const std::string& name, const std::string& bytes, int64_t seconds) = 0;
  virtual void AddFolder(const std::string& name) = 0;
  // A hidden file made from this name; returns the name it has in the folder.
  virtual std::string AddHiddenFile(const std::string& name) = 0;
  // A program that the host can start and that ends at once by itself, named as a command
  // line names it.
  virtual std::string ProgramThatEnds() = 0;
  // True when the host splits a command line into words as a POSIX shell does, blanks before
  // the program included; Windows hands the line to CreateProcess, whose rules differ.
  virtual bool SplitsLikeAShell() { return true; }
  // A program name that no command of the host can start.
  virtual std::string MissingProgram() { return "kelvane-no-such-program"; }
};

using HostWorldFactory = std::unique_ptr<HostWorld> (*)();

class HostContract : public testing::TestWithParam<HostWorldFactory> {
 protected:
  void SetUp() override { world_ = GetParam()(); }
  HostServices host() { return world_->GetHost(); }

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

  std::unique_ptr<HostWorld> world_;
};

TEST_P(HostContract, ListingGivesNormalFilesOnly) {
  world_->AddFile("ab_auto.sav", "x", 1000000000);
  world_->AddFile("cd_auto.sav", "x", 1000000000);
  world_->AddFolder("ef_auto.sav");
  const std::string hidden = world_->AddHiddenFile("gh_auto.sav");
  std::vector<std::string> names;
  auto listing = host().files.ListCurrentDirectory();
  while (auto name = listing->Next()) names.push_back(*name);
  std::sort(names.begin(), names.end());  // the order is each host's own
  EXPECT_EQ(names, (std::vector<std::string>{"ab_auto.sav", "cd_auto.sav"})) << hidden;
}

TEST_P(HostContract, FileTimeOfANormalFileElseFileNotFound) {
  world_->AddFile("ab_auto.sav", "x", 1000000000);
  world_->AddFolder("folder");
  EXPECT_EQ(host().files.FileModified("ab_auto.sav"), DateTime::FromSeconds(1000000000));
  EXPECT_EQ(ErrorOf([&] { host().files.FileModified("missing.sav"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host().files.FileModified("folder"); }), kFileNotFound);
}

TEST_P(HostContract, FileStateGivesTheSizeElseFileNotFound) {
  world_->AddFile("ab_auto.sav", "hello", 1000000000);
  world_->AddFile("cd_auto.sav", "hello", 1000000001);
  world_->AddFolder("folder");
  EXPECT_EQ(host().files.FileStateOf("ab_auto.sav").size, 5);
  EXPECT_NE(host().files.FileStateOf("ab_auto.sav"), host().files.FileStateOf("cd_auto.sav"));
  EXPECT_EQ(ErrorOf([&] { host().files.FileStateOf("missing.sav"); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host().files.FileStateOf("folder"); }), kFileNotFound);
}

TEST_P(HostContract, BinaryReadsWholeWordsElseInputPastEnd) {
  world_->AddFile("short.sav", std::string("\x01\x02\xFF", 3), 1000000000);
  auto file = host().files.OpenBinary("short.sav");
  EXPECT_EQ(file->ReadInt16(1), 0x0201);
  EXPECT_EQ(file->ReadInt16(2), static_cast<int16_t>(0xFF02));
  EXPECT_EQ(ErrorOf([&] { file->ReadInt16(3); }), kInputPastEndOfFile);
  EXPECT_EQ(ErrorOf([&] { host().files.OpenBinary("missing.sav"); }), kFileNotFound);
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

}  // namespace kelvane
