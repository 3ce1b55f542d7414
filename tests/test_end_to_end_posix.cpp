// End-to-end: the real program copied into a temporary game folder with its settings file,
// run without a display (status line on standard error) and on an X desktop with a window
// manager. The recorder program stands in for a scenario's command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_folder.h"

extern char** environ;

namespace kelvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waits until a condition holds, up to a time limit; true when it held.
bool WaitUntil(const std::function<bool()>& condition, milliseconds limit = milliseconds(10000)) {
  const auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return condition();
}

// What a shell command prints (for the X tools: xdotool, xprop, xwininfo, wmctrl).
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string SaveWithTurn(int turn) {
  std::string bytes(1024, '\0');
  bytes[10] = 49;
  bytes[668] = static_cast<char>(turn & 0xff);
  bytes[669] = static_cast<char>((turn >> 8) & 0xff);
  return bytes;
}

// One game folder with Kelvane in it, and the program while it runs.
class Game {
 public:
  explicit Game(const std::optional<std::string>& settings) {
    namespace fs = std::filesystem;
    fs::copy_file(KELVANE_PROGRAM, folder_.PathOf("kelvane"));
    fs::copy_file(KELVANE_RECORDER, folder_.PathOf("recorder"));
    if (settings) folder_.Write("kelvane.ini", *settings);
  }
  ~Game() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts Kelvane from another folder, with or without the test's display.
  void Start(bool with_display) {
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 && !with_display) continue;
      if (entry.rfind("KELVANE_RECORD=", 0) == 0) continue;
      env_texts.push_back(entry);
    }
    env_texts.push_back("KELVANE_RECORD=" + logs_.PathOf("records"));
    std::vector<char*> env;
    for (std::string& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string errors = logs_.PathOf("stderr");
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string program = folder_.PathOf("kelvane");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit status once the program has ended, or -1 when it is still running at the limit.
  int ExitStatus(milliseconds limit = milliseconds(10000)) {
    int status = 0;
    const bool ended = WaitUntil(
        [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Stderr() const { return logs_.Read("stderr"); }
  std::string Records() const { return logs_.Read("records"); }
  bool StderrHas(const std::string& text) const {
    return WaitUntil([&] { return Stderr().find(text) != std::string::npos; });
  }

  // The game writes a save with the given modification time (seconds since the epoch).
  void WriteSave(const std::string& name, int turn, int64_t modified) {
    folder_.Write(name, SaveWithTurn(turn));
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
    utimensat(AT_FDCWD, folder_.PathOf(name).c_str(), times, 0);
  }

  // The save that a search which began by now will find: one second later than now, so
  // that the test need not wait for the clock. Returns its time.
  int64_t WriteSaveForTheSearch(const std::string& name, int turn) {
    const int64_t modified = Now() + 1;
    WriteSave(name, turn, modified);
    return modified;
  }

  // A new write of a save noted at `noted`: its time is a later second, and, so that the
  // search that follows a command does not find this very write again, not later than the
  // clock. Waits for the clock to reach that second (at most two seconds). Returns its time.
  int64_t WriteSaveAgain(const std::string& name, int turn, int64_t noted) {
    while (Now() <= noted) std::this_thread::sleep_for(milliseconds(20));
    const int64_t modified = Now();
    WriteSave(name, turn, modified);
    return modified;
  }

  // The clock's second as the monitor reads it: the coarse clock the kernel stamps files with.
  static int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec;
  }

  pid_t Pid() const { return pid_; }
  const TempFolder& Folder() const { return folder_; }

 private:
  TempFolder folder_;
  TempFolder logs_;
  pid_t pid_ = -1;
};

// The "arg" lines of every record, one vector per record.
std::vector<std::vector<std::string>> RecordedArguments(const std::string& records) {
  std::vector<std::vector<std::string>> all;
  std::istringstream lines(records);
  for (std::string line; std::getline(lines, line);) {
    if (line == "record") all.emplace_back();
    if (line.rfind("arg [", 0) == 0 && !all.empty()) {
      all.back().push_back(line.substr(5, line.size() - 6));
    }
  }
  return all;
}

std::string RecordedValue(const std::string& records, const std::string& name) {
  std::istringstream lines(records);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

// Children of a process that have ended and were not reaped.
int Zombies(pid_t parent) {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
        state == 'Z') {
      ++zombies;
    }
  }
  return zombies;
}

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
  std::string id = Shell("timeout 10 xdotool search --sync --name '" + name_pattern +
                         "' 2>/dev/null | head -n 1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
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
