// What a command template starts on POSIX: Windows programs and batch files of a Windows
// scenario through Wine, everything else by POSIX rules. A stand-in plays Wine here; the real
// Wine runs in the end-to-end tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "host/posix/command_resolution.h"
#include "tests/posix/posix_host_fixture.h"

namespace kelvane {
namespace {

using Words = std::vector<std::string>;

// An environment variable set for one test and put back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void WriteExecutable(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
  chmod(path.c_str(), 0755);
}

// The first bytes of a Windows program: the DOS header, whose word at 0x3C points at the
// "PE\0\0" header right after it.
std::string WindowsProgram() {
  std::string bytes = "MZ" + std::string(0x3A, '\0') + std::string("\x40\0\0\0", 4);
  return bytes + std::string("PE\0\0", 4) + std::string(16, '\0');
}

// A DOS program: the DOS header and code, with no header at the place that word names.
std::string DosProgram() {
  return "MZ\x90" + std::string(0x39, '\0') + std::string("\x40\0\0\0", 4) + "\xB4\x4C\xCD\x21" +
         std::string(16, '\0');
}

// A game folder of a Windows scenario, a Wine prefix with its C: drive, and a stand-in Wine.
class CommandResolutionTest : public PosixHostTest {
 protected:
  void SetUp() override {
    PosixHostTest::SetUp();
    for (const char* folder :
         {"Tools", "My Tools", "bin", "prefix", "prefix/dosdevices", "prefix/drive_c",
          "prefix/drive_c/Games", "prefix/drive_c/Games/Civ2"}) {
      fs::create_directory(Path(folder));
    }
    fs::create_directory_symlink("../drive_c", Path("prefix/dosdevices/c:"));
    WriteFile(Path("Tools/Stamp.exe"), WindowsProgram());
    WriteFile(Path("Tools/Report.BAT"), "@echo off\r\n");
    WriteFile(Path("My Tools/Run.exe"), WindowsProgram());
    WriteFile(Path("Old.com"), WindowsProgram());
    WriteFile(Path("Tools/Both.COM"), WindowsProgram());
    WriteFile(Path("Tools/both.exe"), WindowsProgram());
    WriteFile(Path("Dos.exe"), DosProgram());
    WriteFile(Path("plain.exe"),
              "\x7f"
              "ELF");  // a file named like a Windows program, but not one
    WriteExecutable(Path("report.sh"), "#!/bin/sh\n");
    WriteFile(Path("prefix/drive_c/Games/Civ2/Tool.exe"), WindowsProgram());
    WriteExecutable(Path("bin/wine"), "#!/bin/sh\n");
    wine_ = Path("bin/wine");
    prefix_.emplace("WINEPREFIX", Path("prefix"));
    chosen_wine_.emplace("KELVANE_WINE", wine_);
  }

  void TearDown() override {
    chosen_wine_.reset();
    prefix_.reset();
    PosixHostTest::TearDown();
  }

  std::string wine_;
  std::optional<ScopedVariable> prefix_;
  std::optional<ScopedVariable> chosen_wine_;
};

TEST_F(CommandResolutionTest, WindowsProgramsGoThroughWineAndTheRestByPosixRules) {
  const std::string drive_c = Path("prefix/dosdevices/c:");
  const struct {
    const char* command;
    std::string program;
    Words words;
  } cases[] = {
      // Backslashes, another letter case, C runtime quoting.
      {R"(tools\stamp.exe $AUTOSAVE "two words")",
       wine_,
       {wine_, "Tools/Stamp.exe", "ab_auto.sav", "two words"}},
      {R"(TOOLS/STAMP a\"b c\\d "x$AUTOSAVE")",
       wine_,
       {wine_, "Tools/Stamp.exe", R"(a"b)", R"(c\\d)", "xab_auto.sav"}},
      {R"("my tools\run.exe" $AUTOSAVE)", wine_, {wine_, "My Tools/Run.exe", "ab_auto.sav"}},
      // Extensions tried in order: .com before .exe; a batch file through cmd, which reads
      // its line from its input (below).
      {"old $AUTOSAVE", wine_, {wine_, "./Old.com", "ab_auto.sav"}},
      // .com first even when only .exe is there as written.
      {R"(tools\both)", wine_, {wine_, "Tools/Both.COM"}},
      {R"(tools\report x "y z")", wine_, {wine_, "cmd", "/q", "/k"}},
      // A drive path through the prefix's drive link.
      {R"(c:\GAMES\civ2\tool.exe 1)", wine_, {wine_, drive_c + "/Games/Civ2/Tool.exe", "1"}},
      // Not Windows programs: POSIX rules, unchanged.
      {R"(./report.sh "$AUTOSAVE")", "./report.sh", {"./report.sh", "ab_auto.sav"}},
      {"report.sh $AUTOSAVE", "./report.sh", {"report.sh", "ab_auto.sav"}},
      // A bare name not in the game folder is looked for on PATH ("" here: any folder of it).
      {R"(sh -c "echo $AUTOSAVE")", "", {"sh", "-c", "echo ab_auto.sav"}},
  };
  for (const auto& c : cases) {
    const ResolvedCommand command = ResolveCommand(c.command, std::string("ab_auto.sav"));
    if (c.program.empty()) {
      EXPECT_TRUE(command.program.ends_with("/" + c.words[0])) << command.program;
    } else {
      EXPECT_EQ(command.program, c.program) << c.command;
    }
    EXPECT_EQ(command.words, c.words) << c.command;
  }
  // Neither a Windows program nor an executable file: by POSIX rules no program is found
  // ("plain.exe" is neither "MZ" nor executable; the backslashes of "tools\missing.exe" are
  // escapes to a POSIX shell's rules). A DOS program is not started through Wine either.
  for (const char* command : {"plain.exe x", R"(tools\missing.exe x)", "dos $AUTOSAVE"}) {
    EXPECT_THROW(ResolveCommand(command, std::string("ab_auto.sav")), RunTimeError) << command;
  }
}

TEST_F(CommandResolutionTest, TheProgramSearchForReportsFollowsTheSameLookup) {
  const struct {
    const char* command;
    bool splits;
    std::string name;
    std::optional<std::string> found;
  } cases[] = {
      {R"(tools\stamp $AUTOSAVE)", true, R"(tools\stamp)", "Tools/Stamp.exe"},
      {R"(c:\games\civ2\tool.exe)", true, R"(c:\games\civ2\tool.exe)",
       Path("prefix/dosdevices/c:") + "/Games/Civ2/Tool.exe"},
      {"report.sh $AUTOSAVE", true, "report.sh", "./report.sh"},
      {R"(tools\missing.exe x)", true, "toolsmissing.exe", std::nullopt},
      {"plain.exe", true, "plain.exe", std::nullopt},
      {"report.sh 'open", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const ProgramSearch search = SearchCommandProgram(c.command);
    EXPECT_EQ(search.splits, c.splits) << c.command;
    EXPECT_EQ(search.name, c.name) << c.command;
    EXPECT_EQ(search.found, c.found) << c.command;
  }
}

TEST_F(CommandResolutionTest, AFileThereThatCanNotStartIsToldAsWhatItIs) {
  WriteFile(Path("announce.sh"), "#!/bin/sh\n");  // its run bit lost, as a zip from Windows
  WriteFile(Path("readme.txt"), "Read me.\n");
  WriteExecutable(Path("notes"), "words\n");  // a run bit does not make a file a program
  WriteExecutable(Path("Tools/ok.sh"), "#!/bin/sh\n");
  const struct {
    std::string command;
    ProgramFault fault;
    std::string fault_file;
    bool windows_reading_there;
  } cases[] = {
      {"./announce.sh $AUTOSAVE", ProgramFault::kNoRunBit, "./announce.sh", false},
      {"announce.sh", ProgramFault::kNoRunBit, "./announce.sh", false},
      {"plain.exe", ProgramFault::kNoRunBit, "./plain.exe", false},
      {"readme.txt", ProgramFault::kNotAProgram, "./readme.txt", false},
      {"dos.exe $AUTOSAVE", ProgramFault::kDosProgram, "./Dos.exe", false},
      {"./missing.sh", ProgramFault::kNone, "", false},
      // A folder in the program's place; a file there in another letter case, by its name.
      {"Tools", ProgramFault::kFolder, "./Tools", false},
      {"./Tools/ $AUTOSAVE", ProgramFault::kFolder, "./Tools/", false},
      {"tools/OK.sh $AUTOSAVE", ProgramFault::kOtherLetterCase, "Tools/ok.sh", false},
      {"./TOOLS//ok.SH", ProgramFault::kOtherLetterCase, "./Tools//ok.sh", false},
      {"Report.sh", ProgramFault::kOtherLetterCase, "report.sh", false},
      {Path("tools/OK.sh"), ProgramFault::kOtherLetterCase, Path("Tools/ok.sh"), false},
      // Backslashes: the Windows reading names a folder that is there, or none.
      {R"(tools\missing.sh)", ProgramFault::kNone, "", true},
      {R"(kit\missing.sh)", ProgramFault::kNone, "", false},
  };
  for (const auto& c : cases) {
    const ProgramSearch search = SearchCommandProgram(c.command);
    EXPECT_EQ(search.found, std::nullopt) << c.command;
    EXPECT_EQ(search.fault, c.fault) << c.command;
    EXPECT_EQ(search.fault_file, c.fault_file) << c.command;
    EXPECT_EQ(search.windows_reading_there, c.windows_reading_there) << c.command;
  }
}

TEST_F(CommandResolutionTest, ASavesNameIsDataInEveryWindowsWord) {
  for (const char* name : {"a _auto.sav", "\"\"_auto.sav", "\\\"_auto.sav"}) {
    const ResolvedCommand command = ResolveCommand(R"(tools\stamp $AUTOSAVE "x $AUTOSAVE")", name);
    EXPECT_EQ(command.words, (Words{wine_, "Tools/Stamp.exe", name, std::string("x ") + name}))
        << name;
  }
}

TEST_F(CommandResolutionTest, ABatchFilesLineGoesToCmdAsWrittenWithTheNameMadeSafeForCmd) {
  fs::create_directory(Path("Run & Go"));
  WriteFile(Path("Run & Go/Go.cmd"), "@echo off\r\n");
  const struct {
    const char* command;
    std::string name;
    const char* line;
  } cases[] = {
      // As written where Windows finds the file so: %0, %1 and %2 as on Windows.
      {R"(TOOLS\REPORT.BAT "$AUTOSAVE" $AUTOSAVE)", "ab_auto.sav",
       R"(TOOLS\REPORT.BAT "ab_auto.sav" ab_auto.sav)"},
      {R"( "tools\report.bat"  x)", "ab_auto.sav", R"("tools\report.bat"  x)"},
      // Found only the Linux way (no extension, '/'): the file's Windows path.
      {R"(tools\report x "y z")", "ab_auto.sav", R"(Tools\Report.BAT x "y z")"},
      {"tools/report.bat $AUTOSAVE", "ab_auto.sav", R"(Tools\Report.BAT ab_auto.sav)"},
      {"\"run & go/go.cmd\" $AUTOSAVE", "ab_auto.sav", R"("Run & Go\Go.cmd" ab_auto.sav)"},
      // A name that cmd would read as an operator: in quotes.
      {R"(tools\report.bat $AUTOSAVE)", "&s_auto.sav", R"(tools\report.bat "&s_auto.sav")"},
      {R"(tools\report.bat "$AUTOSAVE")", "&s_auto.sav", R"(tools\report.bat "&s_auto.sav")"},
  };
  for (const auto& c : cases) {
    const ResolvedCommand command = ResolveCommand(c.command, c.name);
    EXPECT_EQ(command.words, (Words{wine_, "cmd", "/q", "/k"})) << c.command;
    EXPECT_EQ(command.cmd_line, c.line) << c.command;
  }
  // What can't be made safe for cmd is refused, with the reason.
  WriteFile(Path("prefix/drive_c/cmd.exe"), WindowsProgram());
  const struct {
    const char* command;
    const char* name;
    const char* reason;
  } refused[] = {
      {R"(tools\report.bat "$AUTOSAVE")", "%a_auto.sav", "holds '%'"},
      {R"(c:\cmd.exe /c tools\stamp.exe $AUTOSAVE)", "&s_auto.sav",
       "through Wine cmd.exe gets it without quotes"},
  };
  for (const auto& c : refused) {
    try {
      ResolveCommand(c.command, std::string(c.name));
      ADD_FAILURE() << c.command << " with " << c.name << " is not refused";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), kBadFileNameOrNumber) << c.command;
      EXPECT_NE(error.Cause().reason.find(c.reason), std::string::npos) << error.Cause().reason;
    }
  }
  // cmd.exe named as a program gets an ordinary name as before.
  EXPECT_EQ(ResolveCommand(R"(c:\cmd.exe /c tools\stamp.exe $AUTOSAVE)", "ab_auto.sav").words,
            (Words{wine_, Path("prefix/dosdevices/c:") + "/cmd.exe", "/c", R"(tools\stamp.exe)",
                   "ab_auto.sav"}));
}

TEST_F(CommandResolutionTest, WineIsLookedForInOrder) {
  fs::create_directory(Path("both"));
  fs::create_directory(Path("only64"));
  WriteExecutable(Path("both/wine"), "#!/bin/sh\n");
  WriteExecutable(Path("both/wine64"), "#!/bin/sh\n");
  WriteExecutable(Path("only64/wine64"), "#!/bin/sh\n");
  WriteFile(Path("only64/wine"), "not executable");
  const struct {
    std::optional<std::string> chosen;
    std::string path;
    std::string wine;
  } cases[] = {
      {Path("bin/wine"), Path("both"), Path("bin/wine")},
      {"wine64", Path("only64"), Path("only64/wine64")},  // a name is looked for on PATH
      {std::nullopt, Path("both"), Path("both/wine")},
      // "wine" anywhere on PATH comes before "wine64" earlier on it.
      {"", Path("only64") + ":" + Path("both"), Path("both/wine")},
      {Path("missing"), Path("only64"), Path("only64/wine64")},
  };
  for (const auto& c : cases) {
    ScopedVariable chosen("KELVANE_WINE", c.chosen);
    ScopedVariable path("PATH", c.path);
    EXPECT_EQ(ResolveCommand(R"(tools\stamp)", std::nullopt).program, c.wine) << c.path;
  }
}

TEST_F(CommandResolutionTest, TheHostStartsWhatTheLookupFinds) {
  // The recorder stands in for Wine: it records the words that Wine would get.
  ScopedVariable chosen("KELVANE_WINE", std::string(KELVANE_RECORDER));
  const StartedCommand started = host_->processes.StartCommand(
      R"(TOOLS\Stamp.EXE $AUTOSAVE "two words")", std::string("ab_auto.sav"));
  EXPECT_EQ(started.program, KELVANE_RECORDER);
  auto records = AwaitRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["arg"], (Words{"Tools/Stamp.exe", "ab_auto.sav", "two words"}));
  EXPECT_EQ(records[0]["cwd"], (Words{folder_}));
}

TEST_F(CommandResolutionTest, TheHostHandsABatchFilesLineToCmdOnItsInput) {
  // A stand-in Wine that writes down its words, its input and the variable that holds the
  // text beyond ASCII, which cmd can't decode from its input.
  WriteExecutable(
      Path("bin/wine-input"),
      "#!/bin/sh\n{ echo \"$*\"; cat; echo \"[$KELVANE_CMD_TEXT_1]\"; } > \"$0.log\"\n");
  ScopedVariable chosen("KELVANE_WINE", Path("bin/wine-input"));
  WriteFile(Path("Tools/R\xC3\xA9sum\xC3\xA9.bat"), "@echo off\r\n");
  const StartedCommand started = host_->processes.StartCommand(
      "tools\\r\xC3\xA9sum\xC3\xA9.bat $AUTOSAVE", std::string("&s_auto.sav"));
  EXPECT_EQ(started.words, (Words{Path("bin/wine-input"), "cmd", "/q", "/k"}));
  EXPECT_EQ(started.command_line, "tools\\r\xC3\xA9sum\xC3\xA9.bat \"&s_auto.sav\"");
  ASSERT_TRUE(
      WaitUntil([&] { return ReadWholeFile(Path("bin/wine-input.log")).ends_with("]\n"); }));
  EXPECT_EQ(ReadWholeFile(Path("bin/wine-input.log")),
            "cmd /q /k\n"
            "tools\\r%KELVANE_CMD_TEXT_1%sum%KELVANE_CMD_TEXT_2%.bat \"&s_auto.sav\"\r\n"
            "[\xC3\xA9]\n");
}

}  // namespace
}  // namespace kelvane
