// The verbose report (-v) on the scripted fake host: a line for each of the monitor's events,
// with the time; lines told once where an event repeats; the autosave names passed over and
// the writers that can't be told.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/autosave_names.h"
#include "monitor/verbose_report.h"
#include "monitor/wildcard_listing.h"
#include "tests/support/fake_host.h"
#include "tests/support/occurrences.h"

namespace kelvane {
namespace {

class VerboseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.WriteSettings("[Turns]\r\n120=tool $AUTOSAVE\r\n122=lost $AUTOSAVE\r\n");
    host.missing_programs = {"lost"};
    host.max_pumps = 60;
  }
  void GameWrites(int pump, const std::string& bytes) {
    host.At(pump, [this, bytes] {
      host.Tick();
      host.Write("ab_auto.sav", bytes);
    });
  }

 public:
  FakeHost host{"/games/civ2"};
};

// The report's lines without the time that begins each ("[... UTC] ").
std::string WithoutTimes(const std::string& report) {
  std::string text;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const size_t time_end = line.find(" UTC] ");
    text +=
        (line.front() == '[' && time_end != std::string::npos ? line.substr(time_end + 6) : line) +
        "\n";
  }
  return text;
}

TEST_F(VerboseTest, EachLineBeginsWithTheClocksTimeToTheMillisecond) {
  host.now_milliseconds = 412;
  GameWrites(1, SaveBytes(49, 119));  // found
  GameWrites(5, SaveBytes(49, 120));  // its command starts
  EXPECT_EQ(RunProgram(host, {"-v"}), -1);
  size_t fourth_end = 0;
  for (int line = 0; line < 4; ++line) fourth_end = host.errors.find('\n', fourth_end) + 1;
  EXPECT_EQ(host.errors.substr(0, fourth_end),
            "[1970-01-12 13:46:40.412 UTC] kelvane: Kelvane " KELVANE_VERSION
            ", the Linux build, starts in the game folder /games/civ2 with the settings file "
            "/games/civ2/kelvane.ini\n"
            "[1970-01-12 13:46:40.412 UTC] kelvane: watching the game folder /games/civ2, with 2 "
            "turns from /games/civ2/kelvane.ini\n"
            "[1970-01-12 13:46:40.412 UTC] kelvane: searching for an autosave (??_auto.sav, "
            "??_auto.hot or ??_auto.net, or one character before _auto) written from now on\n"
            "[1970-01-12 13:46:41.412 UTC] kelvane: found ab_auto.sav, written 1970-01-12 "
            "13:46:41 UTC; watching it\n");

  const struct {
    int64_t milliseconds;
    const char* text;
  } times[] = {
      {0, "1970-01-01 00:00:00.000 UTC"},
      {999, "1970-01-01 00:00:00.999 UTC"},
      {1'797'128'467'042, "2026-12-13 02:21:07.042 UTC"},
      {-1, "1969-12-31 23:59:59.999 UTC"},
      // Leap days, and centuries with and without one: the date is worked out by hand, so
      // that a signal handler may write it too.
      {951'782'400'000, "2000-02-29 00:00:00.000 UTC"},
      {1'709'251'199'999, "2024-02-29 23:59:59.999 UTC"},
      {4'107'542'400'000, "2100-03-01 00:00:00.000 UTC"},
      {-2'208'988'800'000, "1900-01-01 00:00:00.000 UTC"},
  };
  for (const auto& t : times) EXPECT_EQ(UtcMillisecondsText(t.milliseconds), t.text);
}

TEST_F(VerboseTest, EachEventOfTheMonitorIsOneLineOnStandardError) {
  GameWrites(1, SaveBytes(49, 119));   // found
  GameWrites(5, SaveBytes(49, 119));   // a write without a command
  GameWrites(10, "short");             // not whole yet
  GameWrites(15, SaveBytes(49, 120));  // its command starts; a new search follows
  GameWrites(25, SaveBytes(49, 120));  // found again: only noted, though its turn has a command
  GameWrites(30, SaveBytes(49, 122));  // a command that can't start
  EXPECT_EQ(RunProgram(host, {"--verbose"}), -1);
  EXPECT_EQ(WithoutTimes(host.errors),
            "kelvane: Kelvane " KELVANE_VERSION
            ", the Linux build, starts in the game folder /games/civ2 with the settings file "
            "/games/civ2/kelvane.ini\n"
            "kelvane: watching the game folder /games/civ2, with 2 turns from "
            "/games/civ2/kelvane.ini\n"
            "kelvane: searching for an autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one "
            "character before _auto) written from now on\n"
            "kelvane: found ab_auto.sav, written 1970-01-12 13:46:41 UTC; watching it\n"
            "kelvane: ab_auto.sav noted: turn 119, command: none; not handed on, as a save that "
            "a search finds starts nothing: its next write does\n"
            "kelvane: ab_auto.sav written: turn 119, command: none\n"
            "kelvane: ab_auto.sav is not whole yet, run-time error 62 (Input past end of file): "
            "read again until it is\n"
            "kelvane: ab_auto.sav written: turn 120, command: tool $AUTOSAVE\n"
            "kelvane: started pid 1: program tool, words: tool ab_auto.sav\n"
            "kelvane: searching for an autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one "
            "character before _auto) written from now on\n"
            "kelvane: found ab_auto.sav, written 1970-01-12 13:46:45 UTC; watching it\n"
            "kelvane: ab_auto.sav noted: turn 120, command: tool $AUTOSAVE; not handed on, as a "
            "save that a search finds starts nothing: its next write does\n"
            "kelvane: ab_auto.sav written: turn 122, command: lost $AUTOSAVE\n"
            "kelvane: could not start \"lost $AUTOSAVE\": the program \"lost\" can't be found\n"
            "kelvane: searching for an autosave (??_auto.sav, ??_auto.hot or ??_auto.net, or one "
            "character before _auto) written from now on\n");
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
  EXPECT_EQ(host.output, "");
}

TEST_F(VerboseTest, TheGamesRotationOfAutosavesStartsTheNewSavesCommandOnceAndTellsNoFailure) {
  // On some turns the game deletes ??_Auto2, renames ??_Auto to ??_Auto2 and writes a new
  // ??_Auto; in between, the watched save is not there, at any step of the loop.
  const auto rotate = [this](int pump, int16_t turn, int gap_pumps) {
    host.At(pump, [this] {
      host.Tick();
      host.Remove("Ab_Auto2.sav");
      host.Find("Ab_Auto.sav")->name = "Ab_Auto2.sav";
    });
    host.At(pump + gap_pumps,
            [this, turn] { host.WritePiece("Ab_Auto.sav", SaveBytes(49, turn).substr(0, 4)); });
    host.At(pump + gap_pumps + 2, [this, turn] { host.Write("Ab_Auto.sav", SaveBytes(49, turn)); });
  };
  host.At(1, [this] {
    host.Tick();
    host.Write("Ab_Auto.sav", SaveBytes(49, 118));  // found, and noted
  });
  rotate(5, 119, 1);
  rotate(15, 120, 3);  // its command starts
  host.At(26, [this] {
    host.Tick();
    host.Write("Ab_Auto.sav", SaveBytes(49, 121));  // found by the new search, and noted
  });
  rotate(30, 120, 0);  // the renamed save's turn has a command: started for Ab_Auto.sav
  EXPECT_EQ(RunProgram(host, {"-v"}), -1);
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool Ab_Auto.sav", "tool Ab_Auto.sav"}));
  EXPECT_EQ(host.started_save_bytes, (std::vector<std::string>(2, SaveBytes(49, 120))));
  EXPECT_EQ(host.errors.find("failed"), std::string::npos) << host.errors;
  EXPECT_EQ(host.errors.find("Ab_Auto2"), std::string::npos) << host.errors;
}

TEST_F(VerboseTest, AStepThatKeepsFailingIsToldOnceNamingTheSaveOrTheSearchAndTheError) {
  // Each fault lasts for the rest of the run, so that the step fails at every pass.
  const struct {
    const char* what;
    int pump;  // when the fault begins; 0: before the first search
    std::function<void(FakeHost&)> fault;
    const char* told;
  } cases[] = {
      {"the listing fails", 0, [](FakeHost& h) { h.fail_next["ListCurrentDirectory"] = 1000; },
       "the search failed, run-time error 68 (Device unavailable): tried again after a wait"},
      {"the found save's writers can't be asked after", 0,
       [](FakeHost& h) { h.fail_next["WritersOf"] = 1000; },
       "the note of ab_auto.sav's write failed, run-time error 68 (Device unavailable): tried "
       "again after a wait"},
      {"the watched save replaced by a folder with a later time", 5,
       [](FakeHost& h) {
         h.Remove("ab_auto.sav");
         h.Tick();
         h.entries.push_back({"ab_auto.sav", FakeHost::Kind::kFolder, "", h.now});
       },
       "the look at ab_auto.sav failed, run-time error 75 (Path/File access error) [stat "
       "ab_auto.sav: Is a directory; system code 21]: tried again after a wait"},
      {"a later write that can't be read", 5,
       [](FakeHost& h) {
         h.Tick();
         h.Write("ab_auto.sav", SaveBytes(49, 120));
         h.Find("ab_auto.sav")->unreadable = true;
       },
       "the read of ab_auto.sav failed, run-time error 75 (Path/File access error) [open "
       "ab_auto.sav: Permission denied; system code 13]: a new search follows"},
  };
  for (const auto& c : cases) {
    host = FakeHost("/games/civ2");
    SetUp();
    if (c.pump == 0) {
      c.fault(host);
      GameWrites(1, SaveBytes(49, 119));
    } else {
      GameWrites(1, SaveBytes(49, 119));
      host.At(c.pump, [this, &c] { c.fault(host); });
    }
    EXPECT_EQ(RunProgram(host, {"-v"}), -1) << c.what;
    const std::string line = std::string("kelvane: ") + c.told + "\n";
    const size_t first = host.errors.find(line);
    EXPECT_NE(first, std::string::npos) << c.what << ":\n" << host.errors;
    EXPECT_EQ(host.errors.find(line, first + 1), std::string::npos) << c.what << ": told again\n"
                                                                    << host.errors;
    EXPECT_TRUE(host.started.empty()) << c.what;
  }
}

TEST_F(VerboseTest, AFoundSaveWhoseTimeCantBeReadIsToldAndStillWatched) {
  GameWrites(1, SaveBytes(49, 119));  // found at the search's next pass
  // The report's own look at the found save's time, after the search's, fails.
  host.At(2, [this] { host.fail_next["FileModified"] = 1; });
  GameWrites(5, SaveBytes(49, 120));  // its command starts
  EXPECT_EQ(RunProgram(host, {"-v"}), -1);
  EXPECT_NE(host.errors.find("kelvane: found ab_auto.sav, its time unread (run-time error 68 "
                             "(Device unavailable)); watching it\n"),
            std::string::npos)
      << host.errors;
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
}

TEST_F(VerboseTest, WhereTheFoldersCheckSaysHeldForEveryFileTheFallbackHandsTheSaveOnWhole) {
  // A network folder whose system says "held" even for a file that no one writes: the check
  // never answers "free". The save is handed on whole at the writer's close where closes are
  // seen, else once its size and time hold still; -v tells why, once.
  const std::string whole = SaveBytes(49, 120) + std::string(70'000, 'x');
  for (const bool sees_closes : {true, false}) {
    host = FakeHost("/games/civ2");
    SetUp();
    host.tells_writers = false;
    host.writers_untrusted = true;
    host.sees_closes = sees_closes;
    GameWrites(1, SaveBytes(49, 119));
    host.At(5, [this, &whole] {
      host.Tick();
      host.WritePiece("ab_auto.sav", whole.substr(0, 4096));
    });
    host.At(6, [this, &whole] { host.WritePiece("ab_auto.sav", whole.substr(0, 40'000)); });
    host.At(7, [this, &whole] { host.Write("ab_auto.sav", whole); });
    EXPECT_EQ(RunProgram(host, {"-v"}), -1) << sees_closes;
    ASSERT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"})) << sees_closes;
    EXPECT_EQ(host.started_save_bytes, (std::vector<std::string>{whole})) << sees_closes;
    EXPECT_GE(host.started_at_pump.at(0), 7) << sees_closes;
    EXPECT_EQ(Occurrences(host.errors,
                          "kelvane: ab_auto.sav: the system says that a writer holds even a file "
                          "that no one writes in this folder (as a network folder may), so its "
                          "answer is not used; a write counts as over at the writer's close, or "
                          "once the save's size and time hold still\n"),
              1u)
        << host.errors;
  }
}

TEST_F(VerboseTest, ASaveHeldLongUnchangedIsToldAndItsCommandStillWaitsForTheClose) {
  // A writer holds the save, its size and time unchanged, for a minute: told at 10 s and at
  // each doubling, and the command starts at the close, with the whole save.
  for (const bool sees_closes : {true, false}) {
    host = FakeHost("/games/civ2");
    SetUp();
    host.max_pumps = 600;
    host.sees_closes = sees_closes;
    GameWrites(1, SaveBytes(49, 119));
    host.At(5, [this] {
      host.Tick();
      host.WritePiece("ab_auto.sav", SaveBytes(49, 120));
    });
    int64_t held_since = -1;
    int close_pump = 0;
    for (int pump = 6; pump < 590; ++pump) {
      host.At(pump, [this, pump, &held_since, &close_pump] {
        if (held_since < 0) held_since = host.steady_milliseconds;
        if (close_pump == 0 && host.steady_milliseconds - held_since >= 60'000) {
          host.Find("ab_auto.sav")->open_for_writing = false;
          close_pump = pump;
        }
      });
    }
    EXPECT_EQ(RunProgram(host, {"-v"}), -1) << sees_closes;
    ASSERT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"})) << sees_closes;
    EXPECT_EQ(host.started_at_pump.at(0), close_pump) << sees_closes;
    EXPECT_EQ(host.started_save_bytes.at(0), SaveBytes(49, 120));
    const std::string told =
        " s: a write is over only when its writer closes the save, however long it pauses (a "
        "slow disk, a virus scanner), so the monitor still waits\n";
    const std::string held =
        "kelvane: ab_auto.sav is held open for writing, its size and "
        "time unchanged for ";
    EXPECT_EQ(Occurrences(host.errors, held), 3u) << host.errors;
    for (const char* seconds : {"10", "20", "40"}) {
      EXPECT_EQ(Occurrences(host.errors, held + seconds + told), 1u) << seconds << host.errors;
    }
    EXPECT_LT(host.errors.find(held), host.errors.find("written: turn 120")) << host.errors;
  }
}

TEST_F(VerboseTest, WithoutVerboseNothingIsWrittenAndTheSameCommandsStart) {
  GameWrites(1, SaveBytes(49, 119));
  GameWrites(10, "short");
  GameWrites(15, SaveBytes(49, 120));
  EXPECT_EQ(RunProgram(host, {}), -1);
  EXPECT_EQ(host.errors, "");
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.started, (std::vector<std::string>{"tool ab_auto.sav"}));
  EXPECT_TRUE(host.window.shown);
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
