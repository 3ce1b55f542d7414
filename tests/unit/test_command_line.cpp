// Command lines split into words as a POSIX shell splits them, with nothing expanded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runtime/command_line.h"

namespace kelvane {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SplitsLikeShellWithoutExpanding) {
  const struct {
    const char* line;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"tool", {"tool"}},
      {"  tool   a\tb\nc  ", {"tool", "a", "b", "c"}},
      // Quotes group and join with the text around them; empty quotes are an empty word.
      {"tool 'a b' \"c d\"", {"tool", "a b", "c d"}},
      {"tool ab'c d'\"e\"f", {"tool", "abc def"}},
      {"tool '' \"\" x", {"tool", "", "", "x"}},
      {"tool a''", {"tool", "a"}},
      // Single quotes keep backslashes and double quotes; double quotes keep single quotes.
      {R"(tool 'a\b"c')", {"tool", R"(a\b"c)"}},
      {R"(tool "it's")", {"tool", "it's"}},
      // Inside double quotes a backslash escapes only $ ` " \ and a line feed.
      {R"(tool "\$ \` \" \\ \a \n")", {"tool", R"($ ` " \ \a \n)"}},
      {"tool \"a\\\nb\"", {"tool", "ab"}},
      // Outside quotes a backslash keeps any next character; before a line feed it joins lines.
      {R"(tool a\ b \'c\' \"d\" \\ \x)", {"tool", "a b", "'c'", "\"d\"", "\\", "x"}},
      {"tool a\\\nb", {"tool", "ab"}},
      {"tool \\\n x", {"tool", "x"}},
      {"tool a\\", {"tool", "a\\"}},
      // Nothing is expanded and no operator is recognised.
      {"tool $HOME $(rm -rf x) `id` *.sav ~ a;b | c && d # e > f",
       {"tool", "$HOME", "$(rm", "-rf", "x)", "`id`", "*.sav", "~", "a;b", "|", "c", "&&", "d", "#",
        "e", ">", "f"}},
      {R"(C:\Tools\run.exe ab_auto.sav)", {"C:Toolsrun.exe", "ab_auto.sav"}},
  };
  for (const auto& c : cases) {
    auto words = SplitCommandLine(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

TEST(SplitCommandLine, OpenQuoteGivesNothing) {
  for (const char* line : {"tool 'a", "tool \"a", "tool \"a\\\"", "tool \"a\\", "'", "a\"b'c"}) {
    EXPECT_FALSE(SplitCommandLine(line).has_value()) << line;
  }
}

TEST(FirstWordAsWritten, KeepsTheQuotesAndBackslashesOfTheFirstWord) {
  const struct {
    const char* line;
    const char* written;
  } cases[] = {
      {R"(tools\run.sh $AUTOSAVE)", R"(tools\run.sh)"},
      {"  \tC:\\Tools\\x.exe\ta", R"(C:\Tools\x.exe)"},
      {R"("my tool.sh" "$AUTOSAVE")", R"("my tool.sh")"},
      {R"(a\ b'c d'e f)", R"(a\ b'c d'e)"},
      {"\\\n tool x", "tool"},  // a line continuation before it is no part of it
      {"a\\\nb c", "a\\\nb"},
      {"'' x", "''"},
      {"tool", "tool"},
      {" ", ""},
      {"tool 'open", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstWordAsWritten(c.line), c.written) << c.line;
}

TEST(PutSaveNameIn, ReplacesEveryPlaceholderLeftToRightWithoutRescanning) {
  const struct {
    const char* templ;
    const char* name;
    const char* command;
  } cases[] = {
      {"tool $AUTOSAVE", "ab_auto.sav", "tool ab_auto.sav"},
      {"$AUTOSAVE$AUTOSAVE", "x", "xx"},
      {"a $AUTOSAVE b $autosave c $AutoSave", "n", "a n b $autosave c $AutoSave"},
      {"tool $AUTOSAVE", "$AUTOSAVE", "tool $AUTOSAVE"},
      {"$AUTO$AUTOSAVESAVE", "n", "$AUTOnSAVE"},
      {"", "n", ""},
      {"no placeholder", "n", "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(PutSaveNameIn(c.templ, c.name), c.command) << c.templ;
}

}  // namespace
}  // namespace kelvane
