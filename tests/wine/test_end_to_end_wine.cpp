// End-to-end under Wine: the real kelvane.exe, built for Windows, copied into a temporary game
// folder with its settings file and run by Wine on the test's X desktop (Xvfb with openbox).
// The test drives it from Linux as a player would: it writes the saves, finds and closes the
// windows through X's tools, and asks the probe (a Windows program in the same Wine) what
// Windows knows of a window: its place, its size and the texts it shows. The recorder stands
// in for a scenario's command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/wine/wine_game.h"

namespace kelvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A program that heard of its window's close only at its next safety pass (15 s) would end
// later than this; one that hears of it at once ends well within it, however busy the machine.
constexpr milliseconds kEndsAtOnce(5000);

// Presses Return in a message box, as a user does, until the program ends (a window of a
// test beside this one may take the focus between the activation and the key).
int DismissWithReturn(Game& game, const std::string& box) {
  int status = -1;
  WaitUntil([&] {
    Shell("xdotool windowactivate --sync " + box + " key Return 2>/dev/null");
    status = game.ExitStatus(milliseconds(3000));
    return status != -1;
  });
  return status;
}

// Whether the message box of a title shows the text, as Windows has it; texts gets what the
// box shows. The probe is asked again while the box is still being made.
bool BoxShows(const std::string& title, const std::string& text, std::vector<std::string>& texts) {
  return WaitUntil([&] {
    texts = AskWindows(title).texts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  });
}

TEST_F(EndToEndWine, TheSettingsWarningIsAModalBoxThatEndsTheProgramWhenDismissed) {
  Game game(std::nullopt);
  game.Start();
  const std::string box = FindWindow("^Kelvane Settings Not Found$");
  ASSERT_FALSE(box.empty()) << game.Output();
  EXPECT_EQ(game.ExitStatus(milliseconds(300)), -1) << "it waits for the user";
  std::vector<std::string> texts;
  EXPECT_TRUE(BoxShows("Kelvane Settings Not Found",
                       "Make sure you have a valid 'kelvane.ini' file. Read the scenario\n"
                       "documentation or contact the scenario author for more information.\n"
                       "\n"
                       "If you are the scenario author, go to...\n"
                       "README.txt of the Kelvane release (beside kelvane.exe)\n"
                       "... for the latest Kelvane download and documentation.",
                       texts))
      << ::testing::PrintToString(texts);
  EXPECT_FALSE(WindowThere("^Kelvane - ")) << "no status window";
  EXPECT_EQ(DismissWithReturn(game, box), 2);
}

TEST_F(EndToEndWine, AnErrorAtStartUpIsReportedInABoxAndEndsTheProgram) {
  const struct {
    const char* settings;
    const char* report;
    int line;  // of the key at fault, which the box names below the report
  } cases[] = {
      {"[Turns]\r\n7=a\r\n07=b\r\n",
       "Run-time error '457':\n\nThis key is already associated with an element of this "
       "collection",
       3},
      {"[Turns]\r\n1=a\r\nabc=b\r\n", "Run-time error '13':\n\nType mismatch", 3},
      {"[Turns]\r\n32768=a\r\n", "Run-time error '6':\n\nOverflow", 2},
  };
  for (const auto& c : cases) {
    Game game(std::string(c.settings));
    game.Start();
    const std::string box = FindWindow("^Kelvane$");
    ASSERT_FALSE(box.empty()) << c.settings << game.Output();
    std::vector<std::string> texts;
    const std::string report =
        std::string(c.report) + "\n\nIn " + game.WindowsFolder() + "\\kelvane.ini, line " +
        std::to_string(c.line) +
        ".\nTo see every fault, drop kelvane.ini on kelvane.exe in the game's folder.";
    EXPECT_TRUE(BoxShows("Kelvane", report, texts))
        << c.settings << ::testing::PrintToString(texts);
    EXPECT_FALSE(WindowThere("^Kelvane - ")) << c.settings << ": no status window";
    EXPECT_EQ(DismissWithReturn(game, box), 1) << c.settings;
  }
}

TEST_F(EndToEndWine, CaptionsFollowTheSaveAndTheCommandStartsInTheGameFolder) {
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE \"two words\"\r\n"));
  game.Start();
  const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
  ASSERT_FALSE(window.empty()) << game.Output();

  const int64_t noted = game.WriteSaveForTheSearch("AB_auto.sav", 119);  // only noted
  EXPECT_TRUE(CaptionBecomes(window, "Kelvane - ab_auto.sav")) << WindowName(window);
  game.WriteSaveAgain("AB_auto.sav", 120, noted);  // a new write of turn 120
  ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); }));
  const auto record = game.Record();
  EXPECT_EQ(game.RecordedArguments(), (std::vector<std::string>{"AB_auto.sav", "two words"}));
  EXPECT_EQ(record.at("cmdline"), "recorder.exe AB_auto.sav \"two words\"") << "no shell";
  EXPECT_EQ(record.at("cwd"), game.WindowsFolder());
  EXPECT_EQ(record.at("show"), "7") << "SW_SHOWMINNOACTIVE: minimized, without the focus";
  EXPECT_TRUE(CaptionBecomes(window, "Kelvane - Searching...")) << WindowName(window);

  const auto closed_at = steady_clock::now();
  Shell("wmctrl -i -c " + window);
  EXPECT_EQ(game.ExitStatus(), 0);
  EXPECT_LT(steady_clock::now() - closed_at, kEndsAtOnce);
}

TEST_F(EndToEndWine, HotSeatNetworkAndOneLetterLeadersAutosavesStartTheirTurnsCommands) {
  const struct {
    const char* save;
    const char* old_save;  // an old game's: passed over
    const char* caption;
    const char* argument;  // the save's name as the command gets it: in the ANSI code page
  } cases[] = {
      {"He_Auto.HOT", "Ca_Auto.HOT", "Kelvane - he_auto.hot", "He_Auto.HOT"},
      {"Na_Auto.NET", "Ol_Auto.NET", "Kelvane - na_auto.net", "Na_Auto.NET"},
      // A leader whose name has one letter.
      {"B_Auto.SAV", "C_Auto.SAV", "Kelvane - b_auto.sav", "B_Auto.SAV"},
      // The leader \u00c9mile, in a folder "Sc\u00e9narios \u00dc": the caption lowers
      // the letter beyond ASCII as Windows does.
      {"\xC3\x89m_Auto.SAV", "Ol_Auto.SAV", "Kelvane - \xC3\xA9m_auto.sav", "\xC9m_Auto.SAV"}};
  for (const auto& c : cases) {
    Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"), KELVANE_WINE_PREFIX,
              "Sc\xC3\xA9narios \xC3\x9C");
    game.WriteSave(c.old_save, 120, 1'000'000'000);
    game.Start();
    const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
    ASSERT_FALSE(window.empty()) << game.Output();
    const int64_t noted = game.WriteSaveForTheSearch(c.save, 119);  // only noted
    ASSERT_TRUE(CaptionBecomes(window, c.caption)) << WindowName(window);
    game.WriteSaveAgain(c.save, 120, noted);
    ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); })) << game.Output();
    EXPECT_EQ(game.RecordedArguments(), std::vector<std::string>{c.argument});
  }
}

// The game, a Windows program under the same Wine, writes its saves through the C runtime;
// the test waits for each start of a command and for the next search's note of a save.
class GameWrites {
 public:
  explicit GameWrites(Game& game) : game_(game) {}

  // Starts kelvane.exe and lets it find and note a save.
  void Begin() {
    game_.RecordEachStart();
    game_.Start();
    window_ = FindWindow("^Kelvane - Searching\\.\\.\\.$");
    ASSERT_FALSE(window_.empty()) << game_.Output();
    NoteASave();
  }

  // A save that the search finds and only notes, once the last command has started: the
  // window names it, or says that its turn's command is skipped where 119 has one.
  void NoteASave() {
    ASSERT_TRUE(CaptionBecomes(window_, "Kelvane - Searching...")) << WindowName(window_);
    noted_ = game_.WriteSaveForTheSearch("ab_auto.sav", 119);
    ASSERT_TRUE(WaitUntil([&] {
      const std::string name = WindowName(window_);
      return name.find("\"Kelvane - ab_auto.sav\"") != std::string::npos ||
             name.find("\"Kelvane - Turn 119 skipped\"") != std::string::npos;
    })) << WindowName(window_);
  }

  // The game's write of a turn, in a later second than the noted write.
  void Write(int turn, milliseconds pause, bool rotate = false) {
    while (Seconds(CLOCK_REALTIME_COARSE) <= noted_) std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(game_.WriteSaveAsTheGame("ab_auto.sav", turn, kSize, pause, rotate), "")
        << "the game met an error";
  }

  // The commands started so far, once there are `expected` of them or the time is up.
  std::vector<Game::Started> Starts(size_t expected) const {
    WaitUntil([&] { return game_.Starts().size() >= expected; });
    return game_.Starts();
  }

  static constexpr size_t kSize = 141'771;  // a real save's size

 private:
  Game& game_;
  std::string window_;
  int64_t noted_ = 0;
};

TEST_F(EndToEndWine, ASaveHeldUpMidWriteStartsItsCommandOnceWithTheWholeSave) {
  // A slow disk or a virus scanner holds the game up after its first 4 KiB, which already
  // hold the turn.
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"));
  GameWrites writes(game);
  ASSERT_NO_FATAL_FAILURE(writes.Begin());
  size_t expected = 0;
  for (const milliseconds pause : {milliseconds(1000), milliseconds(5000)}) {
    writes.Write(120, pause);
    ++expected;
    const std::vector<Game::Started> starts = writes.Starts(expected);
    ASSERT_EQ(starts.size(), expected) << pause.count() << " ms: " << game.Output();
    EXPECT_EQ(starts.back().arguments, std::vector<std::string>{"ab_auto.sav"});
    EXPECT_EQ(starts.back().values.at("argsize"), std::to_string(GameWrites::kSize))
        << pause.count() << " ms: the command was handed a cut save";
    ASSERT_NO_FATAL_FAILURE(writes.NoteASave());
  }
  EXPECT_EQ(game.Starts().size(), expected) << "a write started its command twice";
}

TEST_F(EndToEndWine, TheGamesRotationOfAutosavesStartsTheNewSavesCommandOnce) {
  // On some turns the game deletes ab_auto2.sav, renames ab_auto.sav to it and writes a new
  // ab_auto.sav; the renamed save, of a turn with a command too, starts nothing.
  Game game(std::string("[Turns]\r\n119=recorder.exe $AUTOSAVE\r\n120=recorder.exe $AUTOSAVE\r\n"));
  GameWrites writes(game);
  ASSERT_NO_FATAL_FAILURE(writes.Begin());
  size_t expected = 0;
  for (const milliseconds pause : {milliseconds(0), milliseconds(1000)}) {
    writes.Write(120, pause, true);
    ++expected;
    const std::vector<Game::Started> starts = writes.Starts(expected);
    ASSERT_EQ(starts.size(), expected) << pause.count() << " ms: " << game.Output();
    EXPECT_EQ(starts.back().arguments, std::vector<std::string>{"ab_auto.sav"});
    EXPECT_EQ(starts.back().values.at("argsize"), std::to_string(GameWrites::kSize));
    ASSERT_NO_FATAL_FAILURE(writes.NoteASave());
  }
  EXPECT_EQ(game.Starts().size(), expected) << "a write started its command twice";
}

// A scenario's archive may carry a link named as the lock file. Under Wine kelvane.exe sees
// a link to a file as the file itself: it never writes into what it did not just make, nor
// makes a file where a link leads nowhere. It tells the player at start and watches, and a
// second kelvane.exe still ends.
TEST_F(EndToEndWine, ALinkInTheLockFilesPlaceIsLeftAloneAndASecondStartStillEnds) {
  for (const bool dangling : {false, true}) {
    const std::string what = dangling ? "a link that leads nowhere" : "a link to a player's file";
    Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"));
    TempFolder player("player");
    const std::string notes = player.PathOf("notes.txt");
    if (!dangling) std::ofstream(notes) << "my notes\n";
    std::filesystem::create_symlink(notes, game.PathOf(".kelvane.lock"));
    game.Start();
    const std::string box = FindWindow("^Kelvane$");
    ASSERT_FALSE(box.empty()) << what << game.Output();
    std::vector<std::string> texts;
    EXPECT_TRUE(BoxShows(
        "Kelvane",
        "Kelvane can't use its lock file in this folder:\n" + game.WindowsFolder() +
            "\\.kelvane.lock\n\nIt is a link, a folder or a file that Kelvane did not make, or "
            "the folder can't be written. Kelvane watches all the same. A second start of this "
            "program here still ends at once, but Kelvane's other build (the Linux kelvane, or "
            "kelvane.exe under Wine) started here would not see this one, and each command "
            "would start twice.\n\nTo mend this, move what is there away, or let the folder be "
            "written.",
        texts))
        << what << ": " << ::testing::PrintToString(texts);
    Shell("xdotool windowactivate --sync " + box + " key Return 2>/dev/null");
    ASSERT_FALSE(FindWindow("^Kelvane - Searching\\.\\.\\.$").empty()) << what << game.Output();
    std::atomic<bool> ended = false;
    std::string second;
    std::thread starting([&] {
      second = game.RunToItsEnd("kelvane.exe");
      ended = true;
    });
    const auto limit = steady_clock::now() + milliseconds(30000);
    while (!ended && steady_clock::now() < limit) {
      Shell("xdotool search --name '^Kelvane$' 2>/dev/null | xargs -r -n1 wmctrl -i -c");
      std::this_thread::sleep_for(milliseconds(200));
    }
    starting.join();
    EXPECT_NE(second.find("status=3\n"), std::string::npos) << what << ": " << second;
    if (dangling) {
      EXPECT_FALSE(std::filesystem::exists(notes)) << what << ": a file made where it leads";
    } else {
      std::ifstream read(notes, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "my notes\n") << what;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(game.PathOf(".kelvane.lock"))) << what;
  }
  EXPECT_TRUE(WaitUntil([] { return !WindowThere("^Kelvane"); }));
}

// One monitor per game folder, whichever build runs it: a kelvane.exe under Wine and a Linux
// kelvane in the same folder count as two. A second kelvane.exe tells the user in a box; a
// Linux one without a display, on standard error.
TEST_F(EndToEndWine, OneMonitorPerFolderAcrossBothBuilds) {
  const std::string told = "Kelvane already runs for this folder:";
  const struct {
    const char* what;
    bool linux_first;
    bool linux_second;
  } cases[] = {
      {"the Linux kelvane, then kelvane.exe", true, false},
      {"two kelvane.exe", false, false},
      {"kelvane.exe, then the Linux kelvane", false, true},
  };
  for (const auto& c : cases) {
    Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"));
    game.CopyIn(KELVANE_LINUX_PROGRAM, "kelvane");
    std::string first_output;
    std::thread first;
    if (c.linux_first) {
      first = std::thread([&] { first_output = game.RunToItsEnd("kelvane"); });
    } else {
      game.Start();
    }
    // The first one holds the lock once it has written itself down.
    const std::string build = c.linux_first ? "Linux" : "Windows";
    ASSERT_TRUE(WaitUntil([&] { return game.LockHolder().rfind(build + " ", 0) == 0; }))
        << c.what << ": " << game.LockHolder();
    if (!c.linux_first) {
      // Its status window begins as "Kelvane", as a box of the second would be called.
      ASSERT_FALSE(FindWindow("^Kelvane - Searching\\.\\.\\.$").empty()) << c.what;
    }
    std::string second;
    if (c.linux_second) {
      second = game.RunToItsEnd("kelvane");
      EXPECT_NE(second.find(told), std::string::npos) << c.what << ": " << second;
      // The one that runs is named as ps shows it: a Linux process that runs kelvane.exe.
      const std::string named = "the Windows build under Wine: Linux process ";
      const size_t at = second.find(named);
      ASSERT_NE(at, std::string::npos) << c.what << ": " << second;
      const std::string number =
          second.substr(at + named.size(), second.find(',', at + named.size()) - at - named.size());
      std::ifstream command("/proc/" + number + "/cmdline", std::ios::binary);
      const std::string line(std::istreambuf_iterator<char>(command), {});
      EXPECT_NE(line.find("kelvane.exe"), std::string::npos) << number << ": " << line;
    } else {
      // Its box is closed as a user closes it (its title bar's close button), not with keys:
      // a key pressed into a box that is going away reaches a later test's box instead.
      // What the box says is the same as the Linux one's.
      std::atomic<bool> ended = false;
      std::thread starting([&] {
        second = game.RunToItsEnd("kelvane.exe");
        ended = true;
      });
      const auto limit = steady_clock::now() + milliseconds(30000);
      while (!ended && steady_clock::now() < limit) {
        Shell("xdotool search --name '^Kelvane$' 2>/dev/null | xargs -r -n1 wmctrl -i -c");
        std::this_thread::sleep_for(milliseconds(200));
      }
      starting.join();
    }
    EXPECT_NE(second.find("status=3\n"), std::string::npos) << c.what << ": " << second;
    // The first one still watches, and still holds the lock.
    EXPECT_EQ(game.LockHolder().rfind(build + " ", 0), 0u) << c.what;
    if (first.joinable()) {
      game.KillLinuxKelvane();
      first.join();
    }
  }
  // The windows of the cases are gone before the next test looks for its own.
  EXPECT_TRUE(WaitUntil([] { return !WindowThere("^Kelvane"); }));
}

// The status window under two kinds of title bar: the X window manager's (Wine's default), and
// Wine's own with Windows 10's wide caption buttons. Each shows the widest captions whole, as
// read back from the screen.
TEST_F(EndToEndWine, TheStatusWindowIsTopmostTitleBarOnlyAndClosingItEndsTheProgram) {
  const struct {
    const char* title_bar;
    std::string prefix;
    bool drawn_by_x_manager;
  } settings[] = {
      {"openbox's", KELVANE_WINE_PREFIX, true},
      {"Wine's, Windows 10's metrics", PrefixWithWineTitleBars(), false},
  };
  ASSERT_EQ(MissingScreenReaderTools(), "")
      << "missing: the title bars are read with xwd, ImageMagick's convert and tesseract";
  // Pictures of the title bars stay in KELVANE_TITLE_BAR_PICTURES when it names a folder.
  TempFolder scratch;
  const char* keep = std::getenv("KELVANE_TITLE_BAR_PICTURES");
  const std::string pictures = keep != nullptr && *keep != '\0' ? keep : scratch.Path();
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.title_bar);
    Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"), setting.prefix);
    game.Start();
    const std::string caption = "Kelvane - Searching...";
    const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
    ASSERT_FALSE(window.empty()) << game.Output();

    // The X side: the window manager keeps it above; where the manager draws the title bar,
    // the window is as low as X allows.
    EXPECT_TRUE(WaitUntil([&] {
      return Shell("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
             std::string::npos;
    })) << Shell("xprop -id " + window);
    if (setting.drawn_by_x_manager) {
      EXPECT_TRUE(WaitUntil([&] {
        return Shell("xwininfo -id " + window).find("Height: 1\n") != std::string::npos;
      })) << Shell("xwininfo -id " + window);
    }

    // The Windows side: topmost, the client area gone (Wine keeps the one pixel that X
    // needs), the right edge one inch from the screen's.
    WindowFacts facts;
    const bool placed = WaitUntil([&] {
      facts = AskWindows(caption, setting.prefix);
      const std::vector<long> outer = facts.Numbers("window");
      const std::vector<long> screen = facts.Numbers("screen");
      const std::vector<long> dpi = facts.Numbers("dpi");
      return outer.size() == 4 && screen.size() == 2 && dpi.size() == 1 &&
             outer[2] == screen[0] - dpi[0];
    });
    EXPECT_TRUE(placed) << facts.values["window"] << " on " << facts.values["screen"];
    EXPECT_EQ(facts.values["topmost"], "1");
    EXPECT_EQ(facts.values["visible"], "1");
    const std::vector<long> client = facts.Numbers("client");
    const std::vector<long> dpi = facts.Numbers("dpi");
    ASSERT_EQ(client.size(), 2u);
    ASSERT_EQ(dpi.size(), 1u);
    EXPECT_GE(client[0], 217) << "3255 twips at 15 twips a pixel: never narrower";
    if (setting.drawn_by_x_manager) {
      EXPECT_GE(client[0], 300 * dpi[0] / 96) << "the room that the X11 build's windows have";
    }
    EXPECT_LE(client[1], 1);

    // The screen shows the searching caption and the widest kind of save name whole.
    const std::string shown[] = {"Kelvane - Searching...", "Kelvane - mm_auto.sav"};
    for (const std::string& text : shown) {
      if (text != caption) {
        game.WriteSaveForTheSearch("MM_auto.sav", 119);
        ASSERT_TRUE(CaptionBecomes(window, text)) << WindowName(window);
      }
      const std::string picture = pictures + "/" + (setting.drawn_by_x_manager ? "x" : "wine") +
                                  "-" + text.substr(10, 2) + ".png";
      std::vector<std::string> readings;
      EXPECT_TRUE(WaitUntil([&] {
        readings = ReadScreen(FramedWindowRect(window), picture);
        return !ReadingWithCaption(readings, text).empty();
      })) << "read \""
          << readings.at(0) << "\" in " << picture;
    }

    const auto closed_at = steady_clock::now();
    Shell("wmctrl -i -c " + window);
    EXPECT_EQ(game.ExitStatus(), 0);
    EXPECT_LT(steady_clock::now() - closed_at, kEndsAtOnce);
  }
}

// --- The scenario author's tools ---

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(EndToEndWine, TheToolsWriteTheirReportsToTheStandardHandlesThatWineHandsOver) {
  Game game(
      std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"
                  "122=kelvane_no_such_program.exe\r\n7.5=recorder.exe \"open\r\n"));
  const std::string settings = game.WindowsFolder() + "\\kelvane.ini";
  EXPECT_EQ(game.Run({"--check"}), 1);
  for (const std::string& line :
       {settings + ":3: error: the program \"kelvane_no_such_program.exe\" can't be found: the "
                   "command can't start\n",
        settings + ":4: warning: the key \"7.5\" reads as turn 8\n",
        settings + ":4: error: the command can't be split into words: a quote is left open\n",
        settings + ": 3 entries in [Turns] give 3 turns; 2 errors, 1 warning\n"}) {
    EXPECT_TRUE(Has(game.Output(), line)) << line << "\nin:\n" << game.Output();
  }
  EXPECT_FALSE(Has(game.Output(), ":2:")) << "recorder.exe beside the program is found";

  game.WriteSave("AB_auto.sav", 120, 1'000'000'000);
  const std::string save = game.WindowsFolder() + "\\AB_auto.sav";
  EXPECT_EQ(game.Run({"--turn", save}), 0);
  EXPECT_TRUE(Has(game.Output(), save + ": turn 120 (version 49)\n")) << game.Output();

  EXPECT_EQ(game.Run({"--run", "120"}), 0);
  EXPECT_TRUE(Has(game.Output(), "turn 120: started pid ")) << game.Output();
  EXPECT_TRUE(Has(game.Output(), ": command line: recorder.exe AB_auto.sav\n")) << game.Output();
  ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); }));
  EXPECT_EQ(game.RecordedArguments(), (std::vector<std::string>{"AB_auto.sav"}));
  EXPECT_EQ(game.Record().at("cwd"), game.WindowsFolder());

  // A DOS program, which 64-bit Windows does not run, is told as one.
  {
    std::ofstream(game.PathOf("dos.exe"), std::ios::binary) << "MZ" + std::string(94, '\0');
    std::ofstream(game.PathOf("kelvane.ini"), std::ios::binary) << "[Turns]\r\n50=dos.exe\r\n";
  }
  EXPECT_EQ(game.Run({"--run", "50"}), 1);
  EXPECT_TRUE(Has(game.Output(),
                  "turn 50: error: the program \"dos.exe\" is a 16-bit program, for DOS or an "
                  "old Windows, which 64-bit Windows can't run\n"))
      << game.Output();

  EXPECT_EQ(game.Run({"--version"}), 0);
  EXPECT_TRUE(Has(game.Output(), "Kelvane 1.")) << game.Output();
  EXPECT_EQ(game.Run({"--no-such-option"}), 2);
  EXPECT_TRUE(Has(game.Output(), "kelvane: error: ")) << game.Output();
  EXPECT_TRUE(Has(game.Output(), "\nUsage: kelvane ")) << game.Output();
  EXPECT_FALSE(WindowThere("^Kelvane")) << "no window for a report that has a console";
}

TEST_F(EndToEndWine, WithoutAConsoleTheReportIsShownInAMessageBox) {
  // A settings file dropped on the program in Explorer: its name is the one argument.
  Game game(std::string("[Turns]\r\n120=kelvane_no_such_program.exe\r\n"));
  const std::string settings = game.WindowsFolder() + "\\kelvane.ini";
  game.Start({settings}, Game::From::kExplorer);
  const std::string box = FindWindow("^Kelvane$");
  ASSERT_FALSE(box.empty()) << game.Output();
  std::vector<std::string> texts;
  EXPECT_TRUE(BoxShows("Kelvane",
                       settings +
                           ":2: error: the program \"kelvane_no_such_program.exe\" can't "
                           "be found: the command can't start\n" +
                           settings + ": 1 entry in [Turns] gives 1 turn; 1 error, 0 warnings",
                       texts))
      << ::testing::PrintToString(texts);
  EXPECT_EQ(DismissWithReturn(game, box), 1);
  EXPECT_FALSE(Has(game.Output(), "kelvane.ini:")) << game.Output();
}

}  // namespace
}  // namespace kelvane
