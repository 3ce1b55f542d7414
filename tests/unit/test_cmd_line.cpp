// Command lines that cmd reads: a save's name put in as text, never as cmd's syntax; the
// operators that an author's line hands to cmd; a line for cmd's input in ASCII.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/cmd_line.h"

namespace kelvane {
namespace {

constexpr CmdReader kBatch = CmdReader::kBatchFile;
constexpr CmdReader kCmd = CmdReader::kCommandInterpreter;

TEST(PutSaveNameInForCmd, QuotesOnlyANameThatCmdWouldReadAndRefusesWhatCantBeMadeSafe) {
  const struct {
    const char* command;
    std::string name;
    CmdReader reader;
    const char* line;     // the line put together; empty where the name is refused
    const char* refusal;  // a part of the refusal
  } cases[] = {
      // Ordinary names go in bare, as for every other program, blanks and all.
      {"rep.bat $AUTOSAVE", "Ab_Auto.SAV", kBatch, "rep.bat Ab_Auto.SAV", ""},
      {"rep.bat 6 \"$AUTOSAVE\"", "Ab_Auto.SAV", kBatch, "rep.bat 6 \"Ab_Auto.SAV\"", ""},
      {"rep.bat $AUTOSAVE", "a _auto.sav", kBatch, "rep.bat a _auto.sav", ""},
      {"rep.bat $AUTOSAVE", "-1_auto.sav", kBatch, "rep.bat -1_auto.sav", ""},
      // What cmd reads outside quotes and a program does not: the name in quotes.
      {"rep.bat $AUTOSAVE", "&s_auto.sav", kBatch, "rep.bat \"&s_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "|a_auto.sav", kBatch, "rep.bat \"|a_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "a<_auto.sav", kBatch, "rep.bat \"a<_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", ">b_auto.sav", kBatch, "rep.bat \">b_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "^a_auto.sav", kBatch, "rep.bat \"^a_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "(a_auto.sav", kBatch, "rep.bat \"(a_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "a)_auto.sav", kBatch, "rep.bat \"a)_auto.sav\"", ""},
      // A batch file's arguments split at these too.
      {"rep.bat $AUTOSAVE", "a,_auto.sav", kBatch, "rep.bat \"a,_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", ";a_auto.sav", kBatch, "rep.bat \";a_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "=a_auto.sav", kBatch, "rep.bat \"=a_auto.sav\"", ""},
      {"rep.bat $AUTOSAVE", "& _auto.sav", kBatch, "rep.bat \"& _auto.sav\"", ""},
      // Inside the author's quotes the name stays bare; each place is judged on its own.
      {"rep.bat \"$AUTOSAVE\"", "&s_auto.sav", kBatch, "rep.bat \"&s_auto.sav\"", ""},
      {"rep.bat \"x $AUTOSAVE\" $AUTOSAVE.bak", "(a_auto.sav", kBatch,
       "rep.bat \"x (a_auto.sav\" \"(a_auto.sav\".bak", ""},
      // A caret is literal inside quotes; an escaped quote opens nothing.
      {"rep.bat \"a^\" $AUTOSAVE", "&s_auto.sav", kBatch, "rep.bat \"a^\" \"&s_auto.sav\"", ""},
      {"rep.bat ^\"$AUTOSAVE", "&s_auto.sav", kBatch, "rep.bat ^\"\"&s_auto.sav\"", ""},
      // A caret before the name escapes its first character, and only that.
      {"rep.bat ^$AUTOSAVE", "Ab_Auto.SAV", kBatch, "rep.bat ^Ab_Auto.SAV", ""},
      {"rep.bat ^$AUTOSAVE", "&s_auto.sav", kBatch, "rep.bat ^&s_auto.sav", ""},
      {"rep.bat ^$AUTOSAVE", "a&_auto.sav", kBatch, "",
       "a '^' right before $AUTOSAVE leaves the name outside quotes"},
      // What cmd reads even inside quotes, or what would end them: refused.
      {"rep.bat $AUTOSAVE", "%a_auto.sav", kBatch, "", "holds '%'"},
      {"rep.bat \"$AUTOSAVE\"", "a%_auto.sav", kBatch, "", "holds '%'"},
      {"rep.bat \"$AUTOSAVE\"", "!a_auto.sav", kBatch, "", "holds '!'"},
      {"rep.bat \"$AUTOSAVE\"", "a\"_auto.sav", kBatch, "", "holds '\"'"},
      {"rep.bat $AUTOSAVE", "a\n_auto.sav", kBatch, "", "a control character"},
      // A line that does not name the save is the line.
      {"rep.bat x %PATH%", "%a_auto.sav", kBatch, "rep.bat x %PATH%", ""},
      // cmd named as the program reads the text after /c, whose first and last quote it may
      // take off.
      {"cmd /c tool.exe $AUTOSAVE", "&s_auto.sav", kCmd, "cmd /c tool.exe \"&s_auto.sav\"", ""},
      {"cmd /c \"tool.exe $AUTOSAVE\"", "Ab_Auto.SAV", kCmd, "cmd /c \"tool.exe Ab_Auto.SAV\"", ""},
      {"cmd /c \"tool.exe $AUTOSAVE\"", "&s_auto.sav", kCmd, "cmd /c \"tool.exe \"&s_auto.sav\"\"",
       ""},
      {"cmd /S /C \"tool.exe \"$AUTOSAVE\"\"", "&s_auto.sav", kCmd,
       "cmd /S /C \"tool.exe \"&s_auto.sav\"\"", ""},
      {"cmd /c \"tool.exe\" $AUTOSAVE", "&s_auto.sav", kCmd, "",
       "takes the first and the last quote off the text after /c"},
  };
  for (const auto& c : cases) {
    const CmdCommandLine put = PutSaveNameInForCmd(c.command, c.name, c.reader);
    EXPECT_EQ(put.line, c.line) << c.command << " with " << c.name;
    if (*c.refusal == '\0') {
      EXPECT_EQ(put.refusal, "") << c.command << " with " << c.name;
    } else {
      EXPECT_NE(put.refusal.find(c.refusal), std::string::npos)
          << c.command << " with " << c.name << ": " << put.refusal;
      EXPECT_NE(put.refusal.find("can't be handed to cmd safely"), std::string::npos)
          << put.refusal;
    }
  }
}

TEST(CmdReaderFor, BatchFilesAndCmdItselfAreReadByCmd) {
  EXPECT_EQ(CmdReaderFor(R"(C:\Games\Report.BAT)"), kBatch);
  EXPECT_EQ(CmdReaderFor("./tools/go.cmd"), kBatch);
  EXPECT_EQ(CmdReaderFor(R"(C:\windows\system32\CMD.EXE)"), kCmd);
  EXPECT_EQ(CmdReaderFor("cmd.exe"), kCmd);
  EXPECT_EQ(CmdReaderFor(R"(C:\tools\mycmd.exe)"), std::nullopt);
  EXPECT_EQ(CmdReaderFor("tools/stamp.exe"), std::nullopt);
}

TEST(CmdOperatorsOutsideQuotes, FindsTheOperatorsThatCmdReads) {
  const struct {
    const char* line;
    std::vector<size_t> at;
  } cases[] = {
      {"rep.bat a & stamp.exe injected", {10}},
      {"rep.bat \"a & b\" x|y", {17}},
      {"rep.bat a ^& b ^> c", {}},
      {"rep.bat a && b || c >> d 2> e < f", {10, 15, 20, 26, 30}},
      {"rep.bat \"a > b", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CmdOperatorsOutsideQuotes(c.line), c.at) << c.line;
}

TEST(CmdInputFor, PutsTextBeyondAsciiIntoVariables) {
  const CmdInput plain = CmdInputFor("rep.bat \"Ab_Auto.SAV\"");
  EXPECT_EQ(plain.line, "rep.bat \"Ab_Auto.SAV\"");
  EXPECT_TRUE(plain.variables.empty());

  // "Gr\u00f6\u00dfe" and "\u00c9b": one variable for each run of bytes beyond ASCII.
  const CmdInput beyond = CmdInputFor(
      "\"Gr\xC3\xB6\xC3\x9F"
      "e\\rep.bat\" \xC3\x89"
      "b_Auto.SAV");
  EXPECT_EQ(beyond.line, "\"Gr%KELVANE_CMD_TEXT_1%e\\rep.bat\" %KELVANE_CMD_TEXT_2%b_Auto.SAV");
  using Variables = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(beyond.variables, (Variables{{"KELVANE_CMD_TEXT_1", "\xC3\xB6\xC3\x9F"},
                                         {"KELVANE_CMD_TEXT_2", "\xC3\x89"}}));
}

}  // namespace
}  // namespace kelvane
