// The settings check on the scripted fake host: each finding from a small settings file, the
// report's lines and summary, and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/settings_check.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

constexpr char kSettingsFile[] = "/games/civ2/kelvane.ini";

struct Expected {
  int32_t line;
  bool error;
  std::string text;  // a part of the finding's text
};

SettingsCheck Check(const std::string& settings) {
  FakeHost host("/games/civ2");
  // The programs that the POSIX reading makes of "tools\missing.exe", "tools\run.sh" and
  // "C:\Program", and a path with blanks that is not there either.
  host.missing_programs = {"lost", "toolsmissing.exe", "toolsrun.sh", "C:Program",
                           "C:\\Program Files\\Tools\\x.exe"};
  // Files there that can't start, and the Windows reading of "tools\run.sh", which is there.
  host.program_faults = {{"./announce.sh", ProgramFault::kNoRunBit},
                         {"readme.txt", ProgramFault::kNotAProgram},
                         {"announce.sh", ProgramFault::kOtherSystem},
                         {"stamp.exe", ProgramFault::kNoWine},
                         {"tools", ProgramFault::kFolder},
                         {"dos.exe", ProgramFault::kDosProgram}};
  host.other_letter_cases = {{"Tools/OK.sh", "tools/ok.sh"}};
  host.found_past_blank = {{"C:\\Tools\\My", "C:\\Tools\\My Tool.exe"}};
  host.windows_readings_there = {"tools\\run.sh"};
  host.WriteSettings(settings);
  return CheckSettings(host, host, kSettingsFile);
}

// A settings file of `count` turns whose keys are ten characters long ("0000000002"), so
// that each takes eleven characters of the key list; every other turn, so that none is
// passed over.
std::string ManyTurns(int count) {
  std::string text = "[Turns]\r\n";
  for (int turn = 1; turn <= count; ++turn) {
    std::string key = std::to_string(turn * 2);
    text += std::string(10 - key.size(), '0') + key + "=tool\r\n";
  }
  return text;
}

std::string Utf16(const std::string& ascii) {
  std::string text = "\xFF\xFE";
  for (const char c : ascii) text += std::string{c, '\0'};
  return text;
}

TEST(SettingsCheck, EachFindingIsToldAtItsLine) {
  const std::string long_value = "tool " + std::string(300, 'x');
  const struct {
    const char* what;
    std::string settings;
    std::vector<Expected> findings;
  } cases[] = {
      {"a key that is not a number",
       "[Turns]\r\n1=tool\r\nabc=tool\r\n",
       {{3, true, "the key \"abc\" is not a number: start-up stops with run-time error 13"}}},
      {"a key beyond 16 bits",
       "[Turns]\r\n40000=tool\r\n",
       {{2, true,
         "the key \"40000\" lies outside -32768 to 32767: start-up stops with run-time error 6"}}},
      {"a second key with the same turn",
       "[Turns]\r\n7=tool\r\n; seven again\r\n07=tool\r\n",
       {{4, true,
         "the key \"07\" gives turn 7, as the key on line 2 does: start-up stops with "
         "run-time error 457"}}},
      {"a program that can't be found",
       "[Turns]\r\n1=lost $AUTOSAVE\r\n",
       {{2, true, "the program \"lost\" can't be found: the command can't start"}}},
      {"backslashes told as escapes where the Windows reading names what is there",
       "[Turns]\r\n3=tools\\run.sh\r\n",
       {{2, true,
         "the program \"tools\\run.sh\" can't be found: the command can't start (on Linux a "
         "backslash in a program that is not a Windows program escapes the next character: "
         "\"toolsrun.sh\" was looked for)"}}},
      {"a script without its run bit",
       "[Turns]\r\n2=./announce.sh $AUTOSAVE\r\n",
       {{2, true,
         "the program \"./announce.sh\" is there but has no run bit: the command can't start "
         "(chmod +x ./announce.sh gives it one)"}}},
      {"a file that is not a program",
       "[Turns]\r\n20=readme.txt\r\n",
       {{2, true,
         "the program \"readme.txt\" is there but is not a program: the command can't start "
         "(neither a program nor a script that the system runs)"}}},
      {"a script for another system on Windows",
       "[Turns]\r\n5=announce.sh $AUTOSAVE\r\n",
       {{2, true,
         "the program \"announce.sh\" is a script or program for another system, which "
         "Windows can't run: the command can't start"}}},
      {"a Windows program without Wine",
       "[Turns]\r\n5=stamp.exe\r\n",
       {{2, true,
         "the program \"stamp.exe\" is a Windows program, and no Wine was found to run "
         "it: the command can't start (install Wine, or name it in KELVANE_WINE)"}}},
      {"a folder where the program is named",
       "[Turns]\r\n10=tools\r\n",
       {{2, true, "the program \"tools\" is a folder, not a program: the command can't start"}}},
      {"a program named in another letter case than its file, where case counts",
       "[Turns]\r\n6=Tools/OK.sh $AUTOSAVE\r\n",
       {{2, true,
         "the program \"Tools/OK.sh\" can't be found: the command can't start (the file is "
         "\"tools/ok.sh\": on Linux the letter case of a program's name counts)"}}},
      {"a path cut at its blank, its file not there",
       "[Turns]\r\n6=C:\\Program Files\\Tools\\x.exe \"$AUTOSAVE\"\r\n",
       {{2, true,
         "the program \"C:\\Program\" can't be found: the command can't start (a blank ends "
         "the program's name: if \"C:\\Program Files\\Tools\\x.exe\" is one path, put it in "
         "double quotes)"}}},
      {"a path with blanks that only Windows' guess finds",
       "[Turns]\r\n6=C:\\Tools\\My Tool.exe $AUTOSAVE\r\n",
       {{2, false,
         "the program \"C:\\Tools\\My Tool.exe\" is found only as Windows guesses where an "
         "unquoted name with blanks ends, and a program \"C:\\Tools\\My\" would start in its "
         "place: put the name in double quotes"}}},
      {"a DOS program",
       "[Turns]\r\n5=dos.exe $AUTOSAVE\r\n",
       {{2, true,
         "the program \"dos.exe\" is a 16-bit program, for DOS or an old Windows, which 64-bit "
         "Windows can't run: the command can't start"}}},
      {"a ';' or '#' after a command, which is part of it",
       "[Turns]\r\n5=tool five $AUTOSAVE ; tell the player\r\n7=tool $AUTOSAVE; tell\r\n"
       "9=tool # note\r\n11=sh -c \"a; b # c\" C#\r\n",
       {{2, false,
         "\"; tell the player\" is part of the command, not a comment: the program gets its "
         "words too (a comment is a line of its own that begins with ';')"},
        {3, false, "\"; tell\" is part of the command, not a comment"},
        {4, false, "\"# note\" is part of the command, not a comment"}}},
      {"cmd's operators outside quotes in a batch file's command",
       "[Turns]\r\n5=rep.bat a & stamp.exe injected\r\n7=Rep.CMD \"a & b\" 2> errors.txt\r\n"
       "9=tool a & b\r\n11=rep.bat a ^& b \"$AUTOSAVE\"\r\n",
       {{2, false,
         "'&' outside quotes is read by cmd, not handed to the batch file: what follows "
         "(\"& stamp.exe injected\") runs as a command of its own, which Kelvane does not "
         "report (put it in double quotes if it is meant as text)"},
        {3, false,
         "'>' outside quotes is read by cmd, not handed to the batch file: it redirects the "
         "batch file's output"}}},
      {"a quote left open",
       "[Turns]\r\n1=tool \"two words\r\n",
       {{2, true, "the command can't be split into words: a quote is left open"}}},
      {"keys past 8,190 characters of names",
       ManyTurns(750),
       {{746, false,
         "this key and the 5 after it are ignored: the list of key names passes "
         "8,190 characters"}}},
      {"a value cut at 254 characters",
       "[Turns]\r\n1=" + long_value + "\r\n",
       {{2, false,
         "the value is cut at 254 characters (column 257): it ends \"..." + std::string(20, 'x') +
             "\" and loses \"" + std::string(20, 'x') + "...\""}}},
      {"$AUTOSAVE in lower case",
       "[Turns]\r\n1=tool $autosave\r\n",
       {{2, false,
         "\"$autosave\" is not replaced by the save's name: only \"$AUTOSAVE\", in upper case, "
         "is"}}},
      {"%AUTOSAVE%",
       "[Turns]\r\n1=tool %AUTOSAVE%\r\n",
       {{2, false, "\"%AUTOSAVE%\" is not replaced by the save's name"}}},
      {"$(AUTOSAVE)",
       "[Turns]\r\n1=tool $(AUTOSAVE)\r\n",
       {{2, false, "\"$(AUTOSAVE)\" is not replaced by the save's name"}}},
      {"outer quotes",
       "[Turns]\r\n7=\"my tool.sh\" \"$AUTOSAVE\"\r\n",
       {{2, false,
         "the value's outer quotes (\") are stripped when it is read: the command is "
         "my tool.sh\" \"$AUTOSAVE"}}},
      {"7.5", "[Turns]\r\n7.5=tool\r\n", {{2, false, "the key \"7.5\" reads as turn 8"}}},
      {"1,000", "[Turns]\r\n1,000=tool\r\n", {{2, false, "the key \"1,000\" reads as turn 1000"}}},
      {"&H10", "[Turns]\r\n&H10=tool\r\n", {{2, false, "the key \"&H10\" reads as turn 16"}}},
      {"(5)", "[Turns]\r\n(5)=tool\r\n", {{2, false, "the key \"(5)\" reads as turn -5"}}},
      {"an empty value",
       "[Turns]\r\n1=tool\r\n9=\r\n",
       {{3, false, "the value is empty: this turn starts nothing"}}},
      {"a second [Turns]",
       "[Turns]\r\n1=tool\r\n[Other]\r\n[turns]\r\n2=tool\r\n",
       {{4, false, "a second [Turns] section is ignored: only the first, on line 1, counts"}}},
      {"a section close to Turns",
       "; mine\r\n[Turn]\r\n1=tool\r\n",
       {{0, true, "there is no section [Turns]: start-up shows \"Kelvane Settings Not Found\""},
        {2, false, "section [Turn] is not read: did you mean [Turns]?"}}},
      {"a UTF-8 byte-order mark",
       "\xEF\xBB\xBF[Turns]\r\n1=tool\r\n",
       {{0, true, "there is no section [Turns]"},
        {1, false, "the file begins with a UTF-8 byte-order mark"}}},
      {"UTF-16 text", Utf16("[Turns]\r\n1=tool\r\n"), {{1, false, "the file is UTF-16 text"}}},
      {"UTF-16 text without a mark",
       Utf16("[Turns]\r\n1=tool\r\n").substr(2),
       {{0, true, "there is no section [Turns]"},
        {1, false, "UTF-16 text without a byte-order mark"}}},
      {"turns that directly follow a turn whose command starts",
       "[Turns]\r\n3=a\r\n4=b\r\n5=c\r\n6=d\r\n-1=e\r\n0=f\r\n9=g\r\n",
       {{3, false,
         "turn 4 directly follows turn 3: once turn 3's command has started, the search begins "
         "anew, and turn 4's save is the one it finds, which is only noted, so this command "
         "does not start; join it to turn 3's command, or leave a turn between them"},
        {5, false, "turn 6 directly follows turn 5"},
        {7, false, "turn 0 directly follows turn -1"}}},
      {"a line without '='",
       "[Turns]\r\n1=tool\r\nrun the tool\r\n",
       {{3, false, "a line without '=' in [Turns] is ignored"}}},
      {"[Turns] without entries",
       "[Turns]\r\n; none yet\r\n",
       {{1, true,
         "[Turns] holds no entry: start-up shows \"Kelvane Settings Not Found\" and ends"}}},
      {"[Turns] in other letter cases, as start-up takes it",
       "[turns]\r\n1=tool\r\n[Other]\r\n[TURNS]\r\nabc=tool\r\n",
       {{4, false, "a second [Turns] section is ignored: only the first, on line 1, counts"}}},
      {"[TURNS] read as the section",
       "; mine\r\n[TURNS]\r\nabc=tool\r\n",
       {{3, true, "the key \"abc\" is not a number"}}},
      {"a clean file",
       "; mine\r\n[Turns]\r\n1=tool $AUTOSAVE\r\n-5=tool '$AUTOSAVE'\r\n[Other]\r\nx\r\n",
       {}},
  };
  for (const auto& c : cases) {
    const SettingsCheck check = Check(c.settings);
    EXPECT_TRUE(check.readable) << c.what;
    ASSERT_EQ(check.findings.size(), c.findings.size()) << c.what << "\n"
                                                        << SettingsReport("k", check);
    for (size_t i = 0; i < c.findings.size(); ++i) {
      const SettingsFinding& finding = check.findings[i];
      EXPECT_EQ(finding.line, c.findings[i].line) << c.what;
      EXPECT_EQ(finding.error, c.findings[i].error) << c.what;
      EXPECT_NE(finding.text.find(c.findings[i].text), std::string::npos)
          << c.what << ": " << finding.text;
    }
  }
}

TEST(SettingsCheck, ABackslashIsNotToldAsAnEscapeWhereTheWindowsReadingNamesNothingThere) {
  // Neither "tools\missing.exe" read the Windows way nor its folder is there: the file is
  // simply missing, and the shell's reading of the backslash explains nothing.
  const SettingsCheck check = Check("[Turns]\r\n1=tools\\missing.exe $AUTOSAVE\r\n");
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].text,
            "the program \"tools\\missing.exe\" can't be found: the command can't start");
}

TEST(SettingsCheck, TheTurnsCountedAreThoseThatStartUpWouldTableAndTheCutIsExact) {
  EXPECT_EQ(Check(ManyTurns(750)).turns, 744);
  const SettingsCheck one_past = Check(ManyTurns(745));
  ASSERT_EQ(one_past.findings.size(), 1u);
  EXPECT_EQ(one_past.findings[0].line, 746);
  EXPECT_EQ(one_past.findings[0].text,
            "this key is ignored: the list of key names passes 8,190 characters");
  EXPECT_TRUE(Check(ManyTurns(744)).findings.empty());
  const SettingsCheck faulty = Check("[Turns]\r\n1=a\r\n01=b\r\nx=c\r\n2=\r\n");
  EXPECT_EQ(faulty.entries, 4);
  EXPECT_EQ(faulty.turns, 2);
}

TEST(SettingsCheck, AProgramCutAtABlankIsToldToBeQuotedWhereLaterWordsNameAFile) {
  // The fake finds every program but the missing ones: "Scenario Tools/news.sh" is a file.
  const struct {
    const char* command;
    std::string finding;
  } cases[] = {
      {"Scenario Tools/news.sh $AUTOSAVE",
       "the program \"Scenario\" can't be found: the command can't start (\"Scenario "
       "Tools/news.sh\" is a file: put its name in double quotes to start it)"},
      {"Scenario  Tools/news.sh  --all $AUTOSAVE",
       "the program \"Scenario\" can't be found: the command can't start (\"Scenario  "
       "Tools/news.sh\" is a file: put its name in double quotes to start it)"},
      {"Scenario Tools/news.sh",
       "the program \"Scenario\" can't be found: the command can't start (\"Scenario "
       "Tools/news.sh\" is a file: put its name in double quotes to start it)"},
      // A quoted word after the name ends the search, and leaves the hint.
      {"Scenario Tools/news.sh \"$AUTOSAVE\" 'two words'",
       "the program \"Scenario\" can't be found: the command can't start (\"Scenario "
       "Tools/news.sh\" is a file: put its name in double quotes to start it)"},
      // No later words name a file, or the name is quoted already: no hint.
      {"Scenario Lost/news.sh $AUTOSAVE",
       "the program \"Scenario\" can't be found: the command can't start"},
      {"Scenario", "the program \"Scenario\" can't be found: the command can't start"},
      {"'Scenario' Tools/news.sh",
       "the program \"Scenario\" can't be found: the command can't start"},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.missing_programs = {"Scenario", "Scenario Lost/news.sh"};
    host.WriteSettings(std::string("[Turns]\r\n1=") + c.command + "\r\n");
    const SettingsCheck check = CheckSettings(host, host, kSettingsFile);
    ASSERT_EQ(check.findings.size(), 1u) << c.command;
    EXPECT_EQ(check.findings[0].text, c.finding) << c.command;
  }
}

TEST(SettingsCheck, TheReportListsFindingsByLineThenASummaryAndTheStatusTellsTheWorst) {
  FakeHost host("/games/civ2");
  host.WriteSettings("[Turns]\r\n7.5=tool\r\nabc=tool\r\n10=\r\n");
  EXPECT_EQ(RunProgram(host, {"--check"}), 1);
  EXPECT_EQ(host.output,
            "/games/civ2/kelvane.ini:2: warning: the key \"7.5\" reads as turn 8\n"
            "/games/civ2/kelvane.ini:3: error: the key \"abc\" is not a number: start-up stops "
            "with run-time error 13 (Type mismatch)\n"
            "/games/civ2/kelvane.ini:4: warning: the value is empty: this turn starts nothing\n"
            "/games/civ2/kelvane.ini: 3 entries in [Turns] give 2 turns; 1 error, 2 warnings\n");
  EXPECT_EQ(host.current_place, "/games/civ2");
  ASSERT_EQ(host.finished_reports.size(), 1u);
  EXPECT_TRUE(host.finished_reports[0].failed);

  FakeHost clean("/games/civ2");
  clean.WriteSettings("[Turns]\r\n1=tool\r\n");
  EXPECT_EQ(RunProgram(clean, {"--check"}), 0);
  EXPECT_EQ(clean.output,
            "/games/civ2/kelvane.ini: 1 entry in [Turns] gives 1 turn; 0 errors, 0 warnings\n");

  FakeHost missing("/games/civ2");
  EXPECT_EQ(RunProgram(missing, {"--check"}), 2);
  EXPECT_EQ(missing.output,
            "/games/civ2/kelvane.ini: error: can't be read (missing, or not readable)\n");
}

TEST(SettingsCheck, ANamedFileIsCheckedFromItsOwnFolder) {
  FakeHost host("/games/civ2");
  host.profile_files["./mod.ini"] = "[Turns]\r\n1=tool\r\n";
  EXPECT_EQ(RunProgram(host, {"--check", "/scenarios/war/mod.ini"}), 0);
  EXPECT_EQ(host.current_place, "/scenarios/war");
  EXPECT_EQ(host.output,
            "/scenarios/war/mod.ini: 1 entry in [Turns] gives 1 turn; 0 errors, 0 warnings\n");

  // A file named alone, as one dropped on the program, is checked the same way.
  FakeHost dropped("/games/civ2");
  dropped.profile_files["./mod.ini"] = "[Turns]\r\nx=tool\r\n";
  EXPECT_EQ(RunProgram(dropped, {"mod.ini"}), 1);
  EXPECT_EQ(dropped.current_place, "");
  EXPECT_NE(dropped.output.find("mod.ini:2: error:"), std::string::npos) << dropped.output;
}

}  // namespace
}  // namespace kelvane
