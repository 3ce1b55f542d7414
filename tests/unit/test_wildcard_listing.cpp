// The listing of the names that match the autosave patterns, and the platform's wildcard that
// narrows it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "monitor/autosave_names.h"
#include "monitor/wildcard_listing.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

TEST(AutosaveListing, AutosaveNamesAreAnyOneOrTwoCharactersThenTheSuffixInAnyCase) {
  // Each name alone in a folder, listed as the search lists it (the fake host narrows the
  // listing as Windows does), so that a wildcard too narrow for a name shows too.
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"ab_auto.sav", true},
      {"07_AUTO.SAV", true},
      {"x-_auto.sav", true},
      {"  _auto.sav", true},
      // A leader with a one-letter name.
      {"a_auto.sav", true},
      {"B_Auto.SAV", true},
      {"7_auto.sav", true},
      {"_auto.sav", false},
      {"abc_auto.sav", false},
      {"ab_auto.sav.bak", false},
      {"ab_autoxsav", false},
      // A hot-seat game's autosaves.
      {"ab_auto.hot", true},
      {"07_AUTO.HOT", true},
      {"He_Auto.HOT", true},
      {"a_auto.hot", true},
      {"B_Auto.HOT", true},
      {"abc_auto.hot", false},
      {"ab_auto.ho", false},
      {"ab_auto.hots", false},
      {"ab_auto.hat", false},
      {"ab_auto.sot", false},
      // A leader's name beyond ASCII: two characters of UTF-8, as Wine writes the names.
      {"\xC3\x89l_Auto.SAV", true},     // Él
      {"\xC3\x89li_Auto.SAV", false},   // Éli: three characters
      {"\xC3\x89_Auto.SAV", true},      // É alone: one character of two bytes
      {"\xE6\x9D\xB1_Auto.SAV", true},  // one character of three bytes
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE4\xBA\xAC_auto.sav", false},  // three characters
      {"\xE6\x9D\xB1\xE4\xBA\xAC_auto.sav", true},               // two characters of three bytes
      {"\xC3\xC3_auto.sav", true},  // two bytes that start no UTF-8 character
      // A network game's, and the copy of the last one that the game keeps.
      {"Na_Auto.NET", true},
      {"ab_auto.net", true},
      {"Na_Auto2.NET", false},
      {"N_Auto.NET", true},
      {"N_Auto2.NET", false},
      {"ab_auto.nt", false},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    host.Write(c.name, SaveBytes(49, 1));
    WildcardListing listing(host);
    EXPECT_EQ(listing.First(kAutosaveNamePatterns), c.matches ? c.name : "") << c.name;
    EXPECT_EQ(listing.Next(), "") << c.name;
  }
  EXPECT_FALSE(MatchesWildcard("??_auto.sav", ""));
}

TEST(AutosaveListing, AFolderOfEveryKindListsEachAutosaveOnceInTheListingsOrder) {
  FakeHost host("/games/civ2");
  for (const char* name : {"zz_auto.hot", "notes.txt", "ab_auto.sav", "Na_Auto.NET", "B_Auto.SAV",
                           "He_Auto.HOT", "ab_auto.sav.bak", "Na_Auto2.NET", "CD_AUTO.SAV"}) {
    host.Write(name, "x");
  }
  WildcardListing listing(host);
  std::vector<std::string> names;
  for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
       name = listing.Next()) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"zz_auto.hot", "ab_auto.sav", "Na_Auto.NET",
                                             "B_Auto.SAV", "He_Auto.HOT", "CD_AUTO.SAV"}));
}

TEST(PlatformWildcard, CoversEveryPatternAndTurnsRunsOfOneCharacterIntoAnyRun) {
  const struct {
    std::vector<std::string_view> patterns;
    const char* wildcard;
  } cases[] = {
      {{"??_auto.sav"}, "*_auto.sav"},
      {{"??_auto.sav", "??_auto.hot"}, "*_auto.*"},
      {{"??_auto.sav", "??_auto.hot", "??_auto.net"}, "*_auto.*"},  // still one listing
      {{"??_auto.sav", "??_AUTO.SAV"}, "*_auto.sav"},               // letter case is no difference
      {{"ab?", "a?c"}, "a*"},
      {{"??_auto.sav", "?_auto.sav"}, "*_auto.sav"},  // runs of any length are one
      {{"??_auto.sav", "?_auto.sav", "??_auto.net", "?_auto.net"}, "*_auto.*"},
      {{"ab?", "a?"}, "*"},  // lengths differ: nothing in common is kept
      {{}, "*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlatformWildcard(c.patterns), c.wildcard) << c.wildcard;
  }
}

}  // namespace
}  // namespace kelvane
