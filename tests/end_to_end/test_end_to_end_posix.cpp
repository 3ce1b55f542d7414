// End-to-end: the real program copied into a temporary game folder with its settings file,
// run without a display (status line on standard error) and on an X desktop with a window
// manager. The recorder program stands in for a scenario's command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/end_to_end/game_harness.h"
#include "tests/support/shell.h"
#include "tests/support/window_search.h"

namespace kelvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

#define REQUIRE_DISPLAY()                                                      \
  do {                                                                         \
    if (!HaveDisplay()) {                                                      \
      const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY");           \
      if (required != nullptr && std::string(required) == "1") {               \
        FAIL() << "no DISPLAY, and KELVANE_REQUIRE_DISPLAY=1";                 \
      }                                                                        \
      GTEST_SKIP() << "no DISPLAY";                                            \
    }                                                                          \
  } while (false)

// --- Without a display ---

TEST(EndToEnd, WithoutSettingsTheWarningGoesToStandardErrorAndTheProgramEnds) {
  Game game(std::nullopt);
  game.Start(false);
  EXPECT_EQ(game.ExitStatus(), 2);
  const std::string errors = game.Stderr();
  EXPECT_NE(errors.find("Kelvane Settings Not Found"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Make sure you have a valid 'kelvane.ini' file. Read the scenario\n"
                        "documentation or contact the scenario author for more information."),
            std::string::npos)
      << errors;
}

TEST(EndToEnd, ASettingsFileThatIsAPipeOrADeviceGivesTheWarningAtOnce) {
  // Read as files, a pipe would hold the start-up forever and /dev/zero fill the memory.
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
  };
  for (const auto& c : cases) {
    Game game(std::nullopt);
    c.make(game.Folder().PathOf("kelvane.ini"));
    game.Start(false);
    EXPECT_EQ(game.ExitStatus(), 2) << c.what;
    EXPECT_NE(game.Stderr().find("Kelvane Settings Not Found"), std::string::npos)
        << c.what << ": " << game.Stderr();
  }
}

TEST(EndToEnd, AClosedStandardErrorAndAnIgnoredInterruptLeaveTheMonitorWatching) {
  // The status lines go nowhere: the program keeps watching and starts the command.
  {
    Launch launch;
    launch.standard_error_closed = true;
    Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
    game.Start(launch);
    ASSERT_TRUE(game.AwaitQuiet());
    const int64_t noted = game.WriteSaveForTheSearch("ab_auto.sav", 119);
    ASSERT_TRUE(game.AwaitQuiet());
    game.WriteSaveAgain("ab_auto.sav", 120, noted);
    EXPECT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; }));
    EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor has ended";
  }
  // Started in the background by a shell: Ctrl+C at the terminal leaves it alone.
  {
    Launch launch;
    launch.interrupt_ignored = true;
    Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
    game.Start(launch);
    ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
    kill(game.Pid(), SIGINT);
    ASSERT_TRUE(game.AwaitQuiet());
    EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "SIGINT ended it";
    kill(game.Pid(), SIGTERM);
    EXPECT_EQ(game.ExitStatus(), 0);
  }
}

TEST(EndToEnd, AnErrorAtStartUpIsReportedAndEndsTheProgram) {
  const struct {
    const char* settings;
    const char* report;
  } cases[] = {
      {"[Turns]\n7=a\n07=b\n", "Run-time error '457':"},
      {"[Turns]\n1=a\nabc=b\n", "Run-time error '13':\n\nType mismatch"},
      {"[Turns]\n32768=a\n", "Run-time error '6':\n\nOverflow"},
  };
  for (const auto& c : cases) {
    Game game(std::string(c.settings));
    game.Start(false);
    EXPECT_EQ(game.ExitStatus(), 1) << c.settings;
    EXPECT_NE(game.Stderr().find(c.report), std::string::npos) << game.Stderr();
    EXPECT_EQ(game.Stderr().find("Searching"), std::string::npos) << game.Stderr();
  }
}

TEST(EndToEnd, WithoutADisplayTheCaptionsGoToStandardErrorAndTheCommandRuns) {
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE \"two words\"\r\n"));
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
  const int64_t noted = game.WriteSaveForTheSearch("AB_auto.sav", 119);  // only noted
  ASSERT_TRUE(game.StderrHas("Kelvane - ab_auto.sav\n")) << game.Stderr();
  game.WriteSaveAgain("AB_auto.sav", 120, noted);  // a new write of turn 120
  ASSERT_TRUE(WaitUntil([&] { return game.Records().find("end\n") != std::string::npos; }));
  EXPECT_EQ(RecordedArguments(game.Records()),
            (std::vector<std::vector<std::string>>{{"AB_auto.sav", "two words"}}));
  EXPECT_EQ(RecordedValue(game.Records(), "cwd"),
            std::filesystem::canonical(game.Folder().Path()).string());
  ASSERT_TRUE(WaitUntil([&] {
    return game.Stderr().find("Kelvane - Executing...\nKelvane - Searching...\n") !=
           std::string::npos;
  })) << game.Stderr();
  EXPECT_NE(game.Stderr().find("Kelvane - Searching...\nKelvane - ab_auto.sav\n"
                               "Kelvane - Executing...\nKelvane - Searching...\n"),
            std::string::npos)
      << game.Stderr();
  kill(game.Pid(), SIGTERM);  // ends it as closing the window does
  EXPECT_EQ(game.ExitStatus(milliseconds(2000)), 0);
}

TEST(EndToEnd, AHotSeatGamesAutosaveStartsItsTurnsCommand) {
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  game.WriteSave("Ca_Auto.HOT", 120, 1'000'000'000);  // an old game's: passed over
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
  const int64_t noted = game.WriteSaveForTheSearch("He_Auto.HOT", 119);  // only noted
  ASSERT_TRUE(game.StderrHas("Kelvane - he_auto.hot\n")) << game.Stderr();
  game.WriteSaveAgain("He_Auto.HOT", 120, noted);
  ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; })) << game.Stderr();
  EXPECT_EQ(RecordedArguments(game.Records()),
            (std::vector<std::vector<std::string>>{{"He_Auto.HOT"}}));
  EXPECT_EQ(game.Stderr().find("ca_auto.hot"), std::string::npos) << game.Stderr();
}

TEST(EndToEnd, SaveNamesFullOfShellCharactersStartOnlyTheConfiguredProgramAndLeaveNoZombie) {
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n"));
  const std::vector<std::string> names = {"$(_auto.sav", ";*_auto.sav", "`|_auto.sav"};
  for (const std::string& name : names) {
    const int64_t noted = game.WriteSaveForTheSearch(name, 119);
    ASSERT_TRUE(WaitUntil([&] {
      return game.Stderr().rfind("Kelvane - " + name + "\n") != std::string::npos;
    })) << name;
    const size_t before = RecordedArguments(game.Records()).size();
    game.WriteSaveAgain(name, 120, noted);
    ASSERT_TRUE(WaitUntil([&] { return RecordedArguments(game.Records()).size() == before + 1; }))
        << name;
    // The next search must have begun before the next save is written.
    ASSERT_TRUE(WaitUntil([&] {
      const std::string errors = game.Stderr();
      return errors.size() >= 23 && errors.substr(errors.size() - 23) == "Kelvane - Searching...\n";
    }));
  }
  std::vector<std::vector<std::string>> expected;
  for (const std::string& name : names) expected.push_back({name});
  EXPECT_EQ(RecordedArguments(game.Records()), expected);
  // The recorders have ended by now; none of them is left a zombie.
  EXPECT_TRUE(WaitUntil([&] { return Zombies(game.Pid()) == 0; }, milliseconds(2000)));
  EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor is still running";
}

// --- On an X desktop ---

std::string FindWindow(const std::string& name_pattern) {
  return Shell(WindowSearchCommand(name_pattern, 10));
}

std::string WindowName(const std::string& id) {
  return Shell("xprop -id " + id + " -notype _NET_WM_NAME 2>/dev/null");
}

int XwininfoValue(const std::string& info, const std::string& label) {
  const size_t at = info.find(label);
  return at == std::string::npos ? -99999 : std::atoi(info.c_str() + at + label.size());
}

TEST(EndToEnd, OnADesktopTheSettingsWarningIsAModalDialogThatEndsTheProgramWhenDismissed) {
  REQUIRE_DISPLAY();
  Game game(std::nullopt);
  game.Start(true);
  const std::string dialog = FindWindow("^Kelvane Settings Not Found$");
  ASSERT_FALSE(dialog.empty());
  EXPECT_EQ(game.ExitStatus(milliseconds(300)), -1) << "it waits for the user";
  Shell("xdotool windowactivate --sync " + dialog + " key Return 2>/dev/null");
  EXPECT_EQ(game.ExitStatus(), 2);
}

TEST(EndToEnd, OnADesktopTheStatusWindowIsTopmostTitleBarOnlyAndClosingItEndsTheProgram) {
  REQUIRE_DISPLAY();
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  game.Start(true);
  const std::string window = FindWindow("^Kelvane - Searching...$");
  ASSERT_FALSE(window.empty()) << game.Stderr();

  EXPECT_NE(Shell("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
            std::string::npos);
  // Let the window manager settle the frame, then measure: one inch (96 pixels at 96 dpi)
  // between the frame's right edge and the screen's, the client area as small as X allows.
  const std::string screen = Shell("xdpyinfo | grep dimensions");
  const int screen_width = std::atoi(screen.c_str() + screen.find(':') + 1);
  bool placed = WaitUntil([&] {
    const std::string info = Shell("xwininfo -id " + window);
    const std::string extents = Shell("xprop -id " + window + " _NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t eq = extents.find('=');
    if (eq == std::string::npos ||
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) !=
            4) {
      return false;
    }
    const int x = XwininfoValue(info, "Absolute upper-left X:");
    const int width = XwininfoValue(info, "Width:");
    const int height = XwininfoValue(info, "Height:");
    return x + width + right == screen_width - 96 && height == 1;
  });
  EXPECT_TRUE(placed) << Shell("xwininfo -id " + window) << Shell("xprop -id " + window);

  const int64_t noted = game.WriteSaveForTheSearch("ab_auto.sav", 119);
  EXPECT_TRUE(WaitUntil([&] {
    return WindowName(window).find("\"Kelvane - ab_auto.sav\"") != std::string::npos;
  })) << WindowName(window);
  game.WriteSaveAgain("ab_auto.sav", 120, noted);
  ASSERT_TRUE(WaitUntil([&] { return RecordedArguments(game.Records()).size() == 1; }));
  EXPECT_EQ(RecordedArguments(game.Records())[0], std::vector<std::string>{"ab_auto.sav"});
  EXPECT_TRUE(WaitUntil([&] {
    return WindowName(window).find("\"Kelvane - Searching...\"") != std::string::npos;
  }));

  const auto closed_at = steady_clock::now();
  Shell("wmctrl -i -c " + window);
  EXPECT_EQ(game.ExitStatus(), 0);
  EXPECT_LT(steady_clock::now() - closed_at, milliseconds(1000));
}

}  // namespace
}  // namespace kelvane
