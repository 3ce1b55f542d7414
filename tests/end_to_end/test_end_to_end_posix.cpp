// End-to-end: the real program copied into a temporary game folder with its settings file,
// run without a display (status line on standard error) and on an X desktop with a window
// manager. The recorder program stands in for a scenario's command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/runtime/ascii.h"
#include "tests/end_to_end/game_harness.h"
#include "tests/support/screen_reader.h"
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

#define REQUIRE_DISPLAY()                                            \
  do {                                                               \
    if (!HaveDisplay()) {                                            \
      const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY"); \
      if (required != nullptr && std::string(required) == "1") {     \
        FAIL() << "no DISPLAY, and KELVANE_REQUIRE_DISPLAY=1";       \
      }                                                              \
      GTEST_SKIP() << "no DISPLAY";                                  \
    }                                                                \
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
    const char* place;  // below the report: where, and what to run
  } cases[] = {
      {"[Turns]\n7=a\n07=b\n", "Run-time error '457':", "kelvane.ini, line 3.\n"},
      {"[Turns]\n1=a\nabc=b\n", "Run-time error '13':\n\nType mismatch\n\nIn ",
       "kelvane.ini, line 3.\n"},
      {"[Turns]\n32768=a\n", "Run-time error '6':\n\nOverflow\n\nIn ", "kelvane.ini, line 2.\n"},
  };
  for (const auto& c : cases) {
    Game game(std::string(c.settings));
    game.Start(false);
    EXPECT_EQ(game.ExitStatus(), 1) << c.settings;
    EXPECT_NE(game.Stderr().find(c.report), std::string::npos) << game.Stderr();
    EXPECT_NE(game.Stderr().find(std::string(c.place) + "Run \"kelvane --check\""),
              std::string::npos)
        << game.Stderr();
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
  EXPECT_EQ(game.ExitStatus(), 0);
}

TEST(EndToEnd, HotSeatNetworkAndOneLetterLeadersAutosavesStartTheirTurnsCommands) {
  const struct {
    const char* save;
    const char* old_save;  // an old game's: passed over
  } cases[] = {{"He_Auto.HOT", "Ca_Auto.HOT"},
               {"Na_Auto.NET", "Ol_Auto.NET"},
               {"B_Auto.SAV", "C_Auto.SAV"}};  // a leader whose name has one letter
  for (const auto& c : cases) {
    Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
    game.WriteSave(c.old_save, 120, 1'000'000'000);
    game.Start(false);
    ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
    const int64_t noted = game.WriteSaveForTheSearch(c.save, 119);  // only noted
    ASSERT_TRUE(game.StderrHas("Kelvane - " + LowerAscii(c.save) + "\n")) << game.Stderr();
    game.WriteSaveAgain(c.save, 120, noted);
    ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; })) << game.Stderr();
    EXPECT_EQ(RecordedArguments(game.Records()), (std::vector<std::vector<std::string>>{{c.save}}));
    EXPECT_EQ(game.Stderr().find(LowerAscii(c.old_save)), std::string::npos) << game.Stderr();
  }
}

TEST(EndToEnd, APlayerAndAFolderWhoseNamesAreNotAsciiAreWatchedAndHandedOn) {
  // Wine writes the names in UTF-8: the leader Émile's autosave in a folder "Scénarios Ü".
  const std::string save = "\xC3\x89m_Auto.SAV";
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"), "Sc\xC3\xA9narios \xC3\x9C");
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
  const int64_t noted = game.WriteSaveForTheSearch(save, 119);
  ASSERT_TRUE(game.StderrHas("Kelvane - \xC3\xA9m_auto.sav\n")) << game.Stderr();
  game.WriteSaveAgain(save, 120, noted);
  ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; })) << game.Stderr();
  EXPECT_EQ(RecordedArguments(game.Records()), (std::vector<std::vector<std::string>>{{save}}));
  EXPECT_EQ(RecordedValue(game.Records(), "cwd"), game.Folder().Path());
}

TEST(EndToEnd, AKelvaneLinkedIntoAGameFolderWatchesThatFolderAndSaysSoFirst) {
  // The program itself stands in another folder, with no settings beside it; the game folder
  // holds a link to it, which the player starts.
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  const TempFolder elsewhere("misc");
  std::filesystem::rename(game.Folder().PathOf("kelvane"), elsewhere.PathOf("kelvane"));
  std::filesystem::create_symlink(elsewhere.PathOf("kelvane"), game.Folder().PathOf("kelvane"));
  game.Start(Launch{.arguments = {"-v"}});
  ASSERT_TRUE(game.StderrHas("kelvane: searching for an autosave")) << game.Stderr();
  const std::string first = game.Stderr().substr(0, game.Stderr().find('\n'));
  EXPECT_NE(first.find(", the Linux build, starts in the game folder " + game.Folder().Path() +
                       " with the settings file " + game.Folder().PathOf("kelvane.ini")),
            std::string::npos)
      << game.Stderr();
  const int64_t noted = game.WriteSaveForTheSearch("AB_auto.sav", 119);
  ASSERT_TRUE(game.StderrHas("kelvane: found AB_auto.sav")) << game.Stderr();
  game.WriteSaveAgain("AB_auto.sav", 120, noted);
  ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; })) << game.Stderr();
  EXPECT_EQ(RecordedValue(game.Records(), "cwd"), game.Folder().Path());
  EXPECT_FALSE(std::filesystem::exists(elsewhere.PathOf(".kelvane.lock")));
}

TEST(EndToEnd, OneMonitorPerFolderASecondStartEndsAndAStartAfterTheFirstWasKilledWatches) {
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
  const std::string program = Quoted(game.Folder().PathOf("kelvane"));
  // A second start, from another folder as a double-click may come: told, and ended.
  const std::string second =
      Shell("cd / && env -u DISPLAY " + program + " </dev/null 2>&1; echo \"status=$?\"");
  EXPECT_NE(second.find("Kelvane already runs for this folder:\n" + game.Folder().Path()),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("The one that runs is the Linux build: process " +
                        std::to_string(game.Pid()) + "."),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("status=3\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("Searching"), std::string::npos) << second;
  // The author's tools are no monitors: they run beside it.
  EXPECT_EQ(Shell(program + " --check >/dev/null 2>&1; echo $?"), "0\n");

  // The first one killed leaves no lock behind: the next start watches, and its save starts
  // the command once.
  kill(game.Pid(), SIGKILL);
  ASSERT_NE(game.ExitStatus(), -1);
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
  const int64_t noted = game.WriteSaveForTheSearch("ab_auto.sav", 119);
  ASSERT_TRUE(game.StderrHas("Kelvane - ab_auto.sav\n")) << game.Stderr();
  game.WriteSaveAgain("ab_auto.sav", 120, noted);
  ASSERT_TRUE(WaitUntil([&] { return game.RecordCount() == 1; })) << game.Stderr();
  ASSERT_TRUE(game.AwaitQuiet());
  EXPECT_EQ(game.RecordCount(), 1);
}

// A scenario's archive may carry a link named as the lock file, to a file of the player's:
// it is never written through, the player is told at start that the other build would not
// be kept out, and a second start of this build still ends.
TEST(EndToEnd, ALinkInTheLockFilesPlaceIsLeftAloneAndASecondStartStillEnds) {
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  TempFolder player("player");
  const std::string notes = player.PathOf("notes.txt");
  { std::ofstream(notes) << "my notes\n"; }
  std::filesystem::create_symlink(notes, game.Folder().PathOf(".kelvane.lock"));
  game.Start(false);
  ASSERT_TRUE(game.StderrHas("Kelvane - Searching...\n")) << game.Stderr();
  EXPECT_NE(game.Stderr().find("Kelvane can't use its lock file in this folder:\n" +
                               game.Folder().PathOf(".kelvane.lock")),
            std::string::npos)
      << game.Stderr();
  const std::string second =
      Shell("cd / && env -u DISPLAY " + Quoted(game.Folder().PathOf("kelvane")) +
            " </dev/null 2>&1; echo \"status=$?\"");
  EXPECT_NE(second.find("The one that runs is the Linux build: process " +
                        std::to_string(game.Pid()) + "."),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("status=3\n"), std::string::npos) << second;
  std::ifstream read(notes);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "my notes\n");
  EXPECT_TRUE(std::filesystem::is_symlink(game.Folder().PathOf(".kelvane.lock")));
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
  EXPECT_TRUE(WaitUntil([&] { return Zombies(game.Pid()) == 0; }));
  EXPECT_EQ(game.ExitStatus(milliseconds(0)), -1) << "the monitor is still running";
}

// --- On an X desktop ---

// A program that heard of its window's close only at its next safety pass (15 s) would end
// later than this; one that hears of it at once ends well within it, however busy the machine.
constexpr milliseconds kEndsAtOnce(5000);

std::string FindWindow(const std::string& name_pattern) {
  return Shell(WindowSearchCommand(name_pattern, kOutcomeSeconds));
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

// A window's outer rectangle on the screen, border included.
ScreenRect OuterRect(const std::string& id) {
  const std::string info = Shell("xwininfo -id " + id + " 2>/dev/null");
  const int border = XwininfoValue(info, "Border width:");
  return {XwininfoValue(info, "Absolute upper-left X:") - border,
          XwininfoValue(info, "Absolute upper-left Y:") - border,
          XwininfoValue(info, "Width:") + 2 * border, XwininfoValue(info, "Height:") + 2 * border};
}

// The window manager's frame around a client window, as the screen shows it.
struct Frame {
  ScreenRect client;  // the client window, also where a shaded manager keeps it
  ScreenRect outer;   // the root's child that holds the client
  int left = 0, right = 0, top = 0, bottom = 0;  // _NET_FRAME_EXTENTS: the visible frame
  bool known = false;

  // Some managers (mutter) put invisible resize handles around the visible frame.
  int Invisible() const { return outer.width - (client.width + left + right); }
  // The rows of the client area that the frame shows: none when the window is shaded.
  int ClientRows() const { return outer.height - Invisible() - top - bottom; }
  int RightEdge() const { return client.x + client.width + right; }
  ScreenRect TitleBar() const {
    return {client.x - left, client.y - top, client.width + left + right, top};
  }
};

// The root's child that holds a window: the manager's frame, or the window itself.
unsigned long FrameWindow(const std::string& id) {
  return std::strtoul(
      Shell("w=" + id +
            "; for level in 1 2 3 4 5 6 7 8; do parent=$(xwininfo -children -id $w 2>/dev/null | "
            "awk '/Parent window id:/ { print /the root window/ ? \"\" : $4 }'); "
            "[ -z \"$parent\" ] && break; w=$parent; done; printf %s $w")
          .c_str(),
      nullptr, 0);
}

Frame ReadFrame(const std::string& id) {
  Frame frame;
  const std::string extents = Shell("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
  const size_t eq = extents.find('=');
  frame.known = eq != std::string::npos &&
                std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &frame.left, &frame.right,
                            &frame.top, &frame.bottom) == 4;
  frame.client = OuterRect(id);
  frame.outer = OuterRect(std::to_string(FrameWindow(id)));
  return frame;
}

// Waits until the title bar reads `caption`; prints what it read, for scripts/test-desktops.
// With KELVANE_SCREENSHOTS set, the picture is kept in that folder as `picture_name`.png.
bool TitleBarReads(const std::string& window, const std::string& caption,
                   const std::string& picture_name) {
  const char* keep = std::getenv("KELVANE_SCREENSHOTS");
  const std::string keep_as =
      keep != nullptr && *keep != '\0' ? std::string(keep) + "/" + picture_name + ".png" : "";
  std::vector<std::string> readings;
  const bool read = WaitUntil([&] {
    readings = ReadScreen(ReadFrame(window).TitleBar(), keep_as);
    return !ReadingWithCaption(readings, caption).empty();
  });
  const std::string shown = read ? ReadingWithCaption(readings, caption) : readings[0];
  std::printf("title bar reads: \"%s\" (caption \"%s\")\n", shown.c_str(), caption.c_str());
  return read;
}

// Is the first window's frame above the second's on the screen? The X server's stacking of
// the root's children decides, which xwininfo lists from the top down.
bool StandsAbove(const std::string& upper, const std::string& lower) {
  const std::string children = Shell("xwininfo -root -children 2>/dev/null");
  std::vector<unsigned long> from_top;
  for (size_t at = children.find("\n     0x"); at != std::string::npos;
       at = children.find("\n     0x", at + 1)) {
    from_top.push_back(std::strtoul(children.c_str() + at + 6, nullptr, 16));
  }
  const auto upper_at = std::find(from_top.begin(), from_top.end(), FrameWindow(upper));
  const auto lower_at = std::find(from_top.begin(), from_top.end(), FrameWindow(lower));
  return upper_at < lower_at && lower_at != from_top.end();
}

// Another program's window, open until the end of the scope: a message box, which takes the
// focus when the manager activates it.
class OtherWindow {
 public:
  OtherWindow(const std::string& title, const ScreenRect& rect) {
    pid_ = std::atoi(Shell("xmessage -title " + Quoted(title) + " -geometry " +
                           std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
                           std::to_string(rect.x) + "+" + std::to_string(rect.y) +
                           " another program >/dev/null 2>&1 & echo $!")
                         .c_str());
    id_ = FindWindow("^" + title + "$");
  }
  ~OtherWindow() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  const std::string& id() const { return id_; }

 private:
  int pid_ = 0;
  std::string id_;
};

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Under any of the common desktops' managers (KELVANE_WM names the one that runs; see
// scripts/with-desktop), the window's one output, its caption, must be readable on the screen.
TEST(EndToEnd, OnADesktopTheStatusWindowIsTopmostTitleBarOnlyAndClosingItEndsTheProgram) {
  REQUIRE_DISPLAY();
  const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY");
  const bool read_screen = MissingScreenReaderTools().empty();
  if (!read_screen && required != nullptr && std::string(required) == "1") {
    FAIL() << "xwd, convert (ImageMagick) and tesseract are needed to read the title bar";
  }
  const char* manager_name = std::getenv("KELVANE_WM");
  const std::string manager = manager_name != nullptr ? manager_name : "desktop";
  Game game(std::string("[Turns]\r\n120=recorder $AUTOSAVE\r\n"));
  game.Start(true);
  const std::string window = FindWindow("^Kelvane - Searching...$");
  ASSERT_FALSE(window.empty()) << game.Stderr();

  EXPECT_NE(Shell("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
            std::string::npos);
  // Let the window manager settle the frame, then measure: one inch (96 pixels at 96 dpi)
  // between the visible frame's right edge and the screen's, and nothing of the client area
  // on the screen: one row at most (X allows no less), none when the manager shaded it.
  const std::string screen = Shell("xdpyinfo | grep dimensions");
  const int screen_width = std::atoi(screen.c_str() + screen.find(':') + 1);
  Frame frame;
  bool placed = WaitUntil([&] {
    frame = ReadFrame(window);
    return frame.known && frame.RightEdge() == screen_width - 96 && frame.ClientRows() <= 1;
  });
  EXPECT_TRUE(placed) << "right edge " << frame.RightEdge() << ", client rows shown "
                      << frame.ClientRows() << "\n"
                      << Shell("xwininfo -id " + window) << Shell("xprop -id " + window);
  if (read_screen) {
    EXPECT_TRUE(TitleBarReads(window, "Kelvane - Searching...", manager + "-searching"));
  }

  // Another program's window opens over the title bar and is activated: the status window
  // stays above it.
  {
    const ScreenRect bar = frame.TitleBar();
    OtherWindow other("Kelvane test cover", {bar.x - 40, std::max(bar.y, 0), 400, 150});
    ASSERT_FALSE(other.id().empty());
    const unsigned long other_id = std::strtoul(other.id().c_str(), nullptr, 10);
    // Activated once the manager has taken it on.
    ASSERT_TRUE(WaitUntil([&] {
      return Shell("xprop -root _NET_CLIENT_LIST").find(Hex(other_id)) != std::string::npos;
    })) << Shell("xprop -root _NET_CLIENT_LIST");
    Shell("wmctrl -i -a " + other.id());
    EXPECT_TRUE(WaitUntil([&] {
      const std::string active = Shell("xprop -root _NET_ACTIVE_WINDOW");
      const size_t at = active.find("0x");
      return at != std::string::npos && std::strtoul(active.c_str() + at, nullptr, 16) == other_id;
    })) << "the other window was not activated";
    EXPECT_TRUE(Overlap(ReadFrame(other.id()).outer, frame.TitleBar()))
        << "the manager placed the other window away from the title bar";
    EXPECT_TRUE(StandsAbove(window, other.id())) << Shell("xwininfo -root -children");
    if (read_screen) {
      EXPECT_TRUE(TitleBarReads(window, "Kelvane - Searching...", manager + "-covered"));
    }
  }

  // A save named with wide letters gives one of the widest captions.
  const int64_t noted = game.WriteSaveForTheSearch("mm_auto.sav", 119);
  EXPECT_TRUE(WaitUntil([&] {
    return WindowName(window).find("\"Kelvane - mm_auto.sav\"") != std::string::npos;
  })) << WindowName(window);
  if (read_screen) {
    EXPECT_TRUE(TitleBarReads(window, "Kelvane - mm_auto.sav", manager + "-save"));
  }
  game.WriteSaveAgain("mm_auto.sav", 120, noted);
  ASSERT_TRUE(WaitUntil([&] { return RecordedArguments(game.Records()).size() == 1; }));
  EXPECT_EQ(RecordedArguments(game.Records())[0], std::vector<std::string>{"mm_auto.sav"});
  EXPECT_TRUE(WaitUntil(
      [&] { return WindowName(window).find("\"Kelvane - Searching...\"") != std::string::npos; }));

  const auto closed_at = steady_clock::now();
  Shell("wmctrl -i -c " + window);
  EXPECT_EQ(game.ExitStatus(), 0);
  EXPECT_LT(steady_clock::now() - closed_at, kEndsAtOnce);
}

}  // namespace
}  // namespace kelvane
