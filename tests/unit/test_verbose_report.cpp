// The verbose report's lines for what the host tells of the folder: autosave names that the
// system can't hand on, and why the writers of a save can't be told.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "monitor/autosave_names.h"
#include "monitor/verbose_report.h"
#include "monitor/wildcard_listing.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

// The report's lines without the time that begins each ("[... UTC] ").
std::string WithoutTimes(const std::string& report) {
  std::string text;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const size_t time_end = line.find(" UTC] ");
    text += (time_end != std::string::npos ? line.substr(time_end + 6) : line) + "\n";
  }
  return text;
}

TEST(VerboseReport, AnAutosaveNamePassedOverIsToldOncePerName) {
  // The host's listings pass over names that the system can't hand on whole, each time they
  // come to one; those with an autosave's name are told, each once.
  FakeHost host("/games/civ2");
  VerboseReport report(host, host, host, host);
  UnlistedMatches autosaves(host, kAutosaveNamePatterns,
                            [&](const UnlistedName& name) { report.AutosavePassedOver(name); });
  for (int listing = 0; listing < 3; ++listing) {
    autosaves.Unlisted({"?_auto.sav", "U+65E5"});
    autosaves.Unlisted({"??_auto.hot", "U+0F40, U+1F600"});
    autosaves.Unlisted({"???_auto.sav", "U+0F40, U+0F41, U+0F42"});  // no autosave's name
    autosaves.Unlisted({"?.txt", "U+65E5"});
  }
  const std::string why =
      " shown as ?): its name holds a character that is not in the system's code page for file "
      "names (the ANSI code page), so Kelvane can't open it by that name; the game, which names "
      "its autosaves in that code page, can't have named it so\n";
  EXPECT_EQ(WithoutTimes(host.errors), "kelvane: passed over ?_auto.sav (U+65E5" + why +
                                           "kelvane: passed over ??_auto.hot (U+0F40, U+1F600" +
                                           why);
}

TEST(VerboseReport, EachReasonWhyTheWritersCantBeToldIsToldAsWhatItIs) {
  const struct {
    Writers answer;
    const char* why;
  } cases[] = {
      {Writers::kUnknown,
       "the system can't tell who writes it here (a file system without the check, or a save "
       "of another user)"},
      {Writers::kUntrusted,
       "the system says that a writer holds even a file that no one writes in this folder (as "
       "a network folder may), so its answer is not used"},
      // A folder that can't be written: the probe's file could not be made.
      {Writers::kUntried,
       "the system says that a writer holds it, but this folder can't be written, so Kelvane "
       "can't try with a file of its own whether that answer holds (a network folder may say "
       "so of every file), and it is not used"},
  };
  for (const auto& c : cases) {
    FakeHost host("/games/civ2");
    VerboseReport report(host, host, host, host);
    report.WritersUnknown("ab_auto.sav", c.answer);
    EXPECT_EQ(WithoutTimes(host.errors),
              std::string("kelvane: ab_auto.sav: ") + c.why +
                  "; a write counts as over at the writer's close, or once the save's size and "
                  "time hold still\n");
  }
}

}  // namespace
}  // namespace kelvane
