// Windows command lines: the program part, the C runtime's argument words and program paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/runtime/ascii.h"
#include "host/runtime/windows_command.h"

namespace kelvane {
namespace {

using Words = std::vector<std::string>;

TEST(SplitProgramPart, TakesAQuotedFirstTokenOrEverythingUpToTheFirstBlank) {
  const struct {
    const char* line;
    const char* program;
    const char* arguments;
  } cases[] = {
      {R"(tools\stamp.exe $AUTOSAVE "two words")", R"(tools\stamp.exe)",
       R"( $AUTOSAVE "two words")"},
      {"  \tstamp", "stamp", ""},
      {R"("my tools\stamp.exe" a)", R"(my tools\stamp.exe)", " a"},
      // The closing quote ends the program part even without a blank after it.
      {R"("a b"c d)", "a b", "c d"},
      {R"("open to the end)", "open to the end", ""},
      // A quote inside an unquoted token is part of it, as CreateProcess has it.
      {R"(a"b c)", R"(a"b)", " c"},
      {"", "", ""},
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    const WindowsCommandLine split = SplitProgramPart(c.line);
    EXPECT_EQ(split.program, c.program) << c.line;
    EXPECT_EQ(split.arguments, c.arguments) << c.line;
  }
}

TEST(ProgramGuessesPastBlanks, AreTheLineUpToEachLaterBlankThenTheWholeLine) {
  const struct {
    const char* line;
    Words guesses;
  } cases[] = {
      {R"(C:\Program Files\Tools\x.exe $AUTOSAVE)",
       {R"(C:\Program Files\Tools\x.exe)", R"(C:\Program Files\Tools\x.exe $AUTOSAVE)"}},
      // Blanks in a row end one guess; blanks before the line and after it end none.
      {" \tmy  tool.exe a\t", {"my  tool.exe", "my  tool.exe a"}},
      {"a b c", {"a b", "a b c"}},
      // The program part alone is no guess; a quoted one is never guessed past.
      {"tool.exe", {}},
      {"tool.exe ", {}},
      {R"("my tool.exe" a b)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramGuessesPastBlanks(c.line), c.guesses) << c.line;
}

TEST(SplitWindowsArguments, SplitsByTheCRuntimeRules) {
  const struct {
    const char* arguments;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {R"(ab_auto.sav "two words")", {"ab_auto.sav", "two words"}},
      // Quotes group and join with the text around them; an empty pair is an empty word.
      {R"(a"b c"d "" x)", {"ab cd", "", "x"}},
      // Backslashes are literal except before a quote.
      {R"(C:\games\civ2 \\server\share a\\b)",
       {R"(C:\games\civ2)", R"(\\server\share)", R"(a\\b)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b c)", {R"(a\"b)", "c"}},
      {R"("c:\path with blank\\" next)", {R"(c:\path with blank\)", "next"}},
      {R"(trailing\)", {R"(trailing\)"}},
      // Inside quotes, "" is one quote and the quotes go on.
      {R"("a""b c" d)", {R"(a"b c)", "d"}},
      // A quote left open runs to the end.
      {R"(a "b c)", {"a", "b c"}},
      // Nothing of a shell: $, ', ; and friends are ordinary characters.
      {R"('a b' $HOME;x %PATH%)", {"'a", "b'", "$HOME;x", "%PATH%"}},
      {"a\nb", {"a\nb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWindowsArguments(c.arguments), c.words) << c.arguments;
}

TEST(ParseWindowsPath, TakesBothSeparatorsAndADrive) {
  const struct {
    const char* path;
    std::optional<char> drive;
    bool rooted;
    Words parts;
  } cases[] = {
      {R"(tools\stamp.exe)", std::nullopt, false, {"tools", "stamp.exe"}},
      {"Tools/Stamp", std::nullopt, false, {"Tools", "Stamp"}},
      {R"(C:\Games\Civ2\tool.exe)", 'c', true, {"Games", "Civ2", "tool.exe"}},
      {"d:relative/x", 'd', false, {"relative", "x"}},
      {R"(\\a//b\.\..\c)", std::nullopt, true, {"a", "b", ".", "..", "c"}},
      {"/usr/bin/sh", std::nullopt, true, {"usr", "bin", "sh"}},
      {"C:", 'c', false, {}},
      {"", std::nullopt, false, {}},
      // Not a drive: a digit, or a colon further on.
      {"1:x", std::nullopt, false, {"1:x"}},
  };
  for (const auto& c : cases) {
    const WindowsPath path = ParseWindowsPath(c.path);
    EXPECT_EQ(path.drive, c.drive) << c.path;
    EXPECT_EQ(path.rooted, c.rooted) << c.path;
    EXPECT_EQ(path.parts, c.parts) << c.path;
  }
}

TEST(ExtensionsToTry, TriesWindowsProgramExtensionsOnlyForANameWithoutOne) {
  const Words all = {".com", ".exe", ".bat", ".cmd"};
  EXPECT_EQ(ExtensionsToTry("stamp"), all);
  EXPECT_EQ(ExtensionsToTry("stamp.exe"), Words{""});
  EXPECT_EQ(ExtensionsToTry("report.sh"), Words{""});
  EXPECT_EQ(ExtensionsToTry("my.tool"), Words{""});
  EXPECT_EQ(ExtensionsToTry(".profile"), Words{""});
}

TEST(IsBatchFileName, KnowsBatAndCmdInAnyCase) {
  for (const char* name : {"report.bat", "REPORT.BAT", "x.Cmd", ".bat"}) {
    EXPECT_TRUE(IsBatchFileName(name)) << name;
  }
  for (const char* name : {"report.exe", "bat", "report.bat.txt", "reportbat", ""}) {
    EXPECT_FALSE(IsBatchFileName(name)) << name;
  }
}

TEST(ProgramHeaderOf, TellsAWindowsProgramFromADosOneByThePeHeader) {
  // A DOS header whose word at 0x3C points at `at`, then `rest`.
  const auto header = [](uint32_t at, const std::string& rest) {
    std::string bytes = "MZ" + std::string(0x3A, '\0');
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((at >> (8 * i)) & 0xFF);
    return bytes + rest;
  };
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string bytes;
    ProgramHeader header;
  } cases[] = {
      {"a Windows program", header(0x40, "PE\0\0"s + std::string(20, '\0')),
       ProgramHeader::kWindows},
      {"its PE header further on", header(0x80, std::string(0x40, 'x') + "PE\0\0"s),
       ProgramHeader::kWindows},
      {"a DOS program", header(0, "\xB4\x4C\xCD\x21"), ProgramHeader::kSixteenBit},
      {"a Windows 3 program", header(0x40, "NE\x05\x0A"), ProgramHeader::kSixteenBit},
      {"a pointer past the end", header(0x10000, ""), ProgramHeader::kSixteenBit},
      {"\"PE\" without its zero bytes", header(0x40, "PE"), ProgramHeader::kSixteenBit},
      {"\"MZ\" alone", "MZ", ProgramHeader::kSixteenBit},
      {"a script", "#!/bin/sh\n", ProgramHeader::kNone},
      {"nothing", "", ProgramHeader::kNone},
  };
  for (const auto& c : cases) {
    const auto read = [&](uint32_t offset, size_t count) {
      return offset < c.bytes.size() ? c.bytes.substr(offset, count) : std::string();
    };
    EXPECT_EQ(ProgramHeaderOf(read), c.header) << c.what;
  }
}

TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualsIgnoringCase("Tools", "tOOLS"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
  EXPECT_FALSE(EqualsIgnoringCase("tools", "tool"));
  EXPECT_FALSE(EqualsIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit only
  EXPECT_FALSE(EqualsIgnoringCase("\xC4", "\xE4"));
}

}  // namespace
}  // namespace kelvane
