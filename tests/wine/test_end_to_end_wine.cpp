// End-to-end under Wine: the real kelvane.exe, built for Windows, copied into a temporary game
// folder with its settings file and run by Wine on the test's X desktop (Xvfb with openbox).
// The test drives it from Linux as a player would: it writes the saves, finds and closes the
// windows through X's tools, and asks the probe (a Windows program in the same Wine) what
// Windows knows of a window: its place, its size and the texts it shows. The recorder stands
// in for a scenario's command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/save_bytes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_search.h"
#include "tests/wine/wine_driver.h"

extern char** environ;

namespace kelvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The first window of a run may wait for Wine's server and desktop to start.
constexpr milliseconds kFirstWindowLimit(30000);

bool WaitUntil(const std::function<bool()>& condition, milliseconds limit = milliseconds(10000)) {
  const auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return condition();
}

// What Windows knows of the top-level window of a caption: the probe's "name=value" lines,
// "text" lines gathered in order. Empty when there is no such window.
struct WindowFacts {
  std::map<std::string, std::string> values;
  std::vector<std::string> texts;

  std::vector<long> Numbers(const std::string& name) const {
    std::vector<long> numbers;
    const auto found = values.find(name);
    if (found == values.end()) return numbers;
    std::istringstream words(found->second);
    for (long n; words >> n;) numbers.push_back(n);
    return numbers;
  }
};

WindowFacts AskWindows(const std::string& caption) {
  WindowFacts facts;
  std::istringstream lines(WineRun(KELVANE_WINDOWS_PROBE, "window " + Quoted(caption)));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (name == "text") {
      std::string text;  // "\\n" back to a line break
      for (size_t i = 0; i < value.size(); ++i) {
        const bool escaped = value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n';
        text += escaped ? '\n' : value[i];
        if (escaped) ++i;
      }
      facts.texts.push_back(text);
    } else {
      facts.values[name] = value;
    }
  }
  return facts;
}

int64_t Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec;
}

// One game folder with kelvane.exe in it, and Wine running it.
class Game {
 public:
  explicit Game(const std::optional<std::string>& settings) {
    namespace fs = std::filesystem;
    fs::copy_file(KELVANE_WINDOWS_PROGRAM, folder_.PathOf("kelvane.exe"));
    fs::copy_file(KELVANE_WINDOWS_RECORDER, folder_.PathOf("recorder.exe"));
    if (settings) folder_.Write("kelvane.ini", *settings);
  }
  ~Game() {
    if (pid_ <= 0) return;
    // The runner passes a stop on to the Windows program; a kill ends the runner alone.
    kill(pid_, SIGTERM);
    if (ExitStatus(milliseconds(5000)) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // How kelvane.exe is started: from a terminal, with Wine's standard handles; or as from
  // Explorer, through Wine's "start", which hands it no standard handles and no console.
  enum class From { kTerminal, kExplorer };

  // Starts kelvane.exe from another folder; the recorder leaves its record in the logs.
  void Start(const std::vector<std::string>& arguments = {}, From from = From::kTerminal) {
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("KELVANE_RECORD=", 0) != 0) env_texts.push_back(*e);
    }
    env_texts.push_back("KELVANE_RECORD=" + WindowsPath(logs_.PathOf("record")));
    std::vector<char*> env;
    for (std::string& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = logs_.PathOf("output");
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> words = {KELVANE_WINE_RUN, KELVANE_WINE_PREFIX};
    if (from == From::kExplorer) words.insert(words.end(), {"start.exe", "/wait", "/unix"});
    words.push_back(folder_.PathOf("kelvane.exe"));
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit status once the program has ended, or -1 when it still runs at the limit.
  int ExitStatus(milliseconds limit = milliseconds(10000)) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs kelvane.exe from a terminal with arguments to its end; its exit status, or -1 when
  // it still runs at the limit.
  int Run(const std::vector<std::string>& arguments) {
    Start(arguments);
    return ExitStatus(kFirstWindowLimit);
  }

  std::string Output() const { return logs_.Read("output"); }

  // The recorder's "key=value" lines, once its record is there; "arg" lines in order.
  std::map<std::string, std::string> Record() const { return Parse(logs_.Read("record")); }
  std::vector<std::string> RecordedArguments() const {
    std::vector<std::string> args;
    std::istringstream lines(logs_.Read("record"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    }
    return args;
  }
  bool Recorded() const { return std::filesystem::exists(logs_.PathOf("record")); }

  void WriteSave(const std::string& name, int turn, int64_t modified) {
    folder_.Write(name, SaveWithTurn(turn));
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
    utimensat(AT_FDCWD, folder_.PathOf(name).c_str(), times, 0);
  }

  // The save that a search which began by now will find: a second later than now. Wine's
  // clock is the fine one or the coarse one, whichever the kernel offers finely enough; the
  // fine one runs ahead, so "now" is its second.
  int64_t WriteSaveForTheSearch(const std::string& name, int turn) {
    const int64_t modified = Seconds(CLOCK_REALTIME) + 1;
    WriteSave(name, turn, modified);
    return modified;
  }

  // A new write of a save noted at `noted`: a later second, but not later than either clock,
  // so that the search that follows the command does not find this very write again. Waits
  // for the coarse clock (the one behind) to pass `noted`.
  int64_t WriteSaveAgain(const std::string& name, int turn, int64_t noted) {
    while (Seconds(CLOCK_REALTIME_COARSE) <= noted) std::this_thread::sleep_for(milliseconds(20));
    const int64_t modified = Seconds(CLOCK_REALTIME_COARSE);
    WriteSave(name, turn, modified);
    return modified;
  }

  std::string WindowsFolder() const { return WindowsPath(folder_.Path()); }
  std::string SavePath(const std::string& name) const { return folder_.PathOf(name); }

 private:
  static std::map<std::string, std::string> Parse(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
  }

  TempFolder folder_;
  TempFolder logs_;
  pid_t pid_ = -1;
};

// Windows programs need a desktop: without a display the cases are skipped, unless
// KELVANE_REQUIRE_DISPLAY is 1.
void RequireDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return;
  const char* required = std::getenv("KELVANE_REQUIRE_DISPLAY");
  if (required != nullptr && std::string(required) == "1") {
    FAIL() << "no DISPLAY, and KELVANE_REQUIRE_DISPLAY=1";
  }
  GTEST_SKIP() << "no DISPLAY: Windows programs need a desktop";
}

class EndToEndWine : public ::testing::Test {
 protected:
  void SetUp() override { RequireDisplay(); }
};

// The X window of a caption (an extended regular expression), once it is there.
std::string FindWindow(const std::string& pattern, milliseconds limit = kFirstWindowLimit) {
  return Shell(WindowSearchCommand(pattern, static_cast<int>(limit.count() / 1000)));
}

bool WindowThere(const std::string& pattern) {
  return !Shell(WindowPresenceCommand(pattern)).empty();
}

std::string WindowName(const std::string& id) {
  return Shell("xprop -id " + id + " -notype _NET_WM_NAME 2>/dev/null");
}

// Presses Return in a message box, as a user does, until the program ends (a window of a
// test beside this one may take the focus between the activation and the key).
int DismissWithReturn(Game& game, const std::string& box) {
  for (int tries = 0; tries < 3; ++tries) {
    Shell("xdotool windowactivate --sync " + box + " key Return 2>/dev/null");
    const int status = game.ExitStatus(milliseconds(3000));
    if (status != -1) return status;
  }
  return -1;
}

// Whether the message box of a title shows the text, as Windows has it; texts gets what the
// box shows. The probe is asked again while the box is still being made.
bool BoxShows(const std::string& title, const std::string& text, std::vector<std::string>& texts) {
  return WaitUntil(
      [&] {
        texts = AskWindows(title).texts;
        return std::find(texts.begin(), texts.end(), text) != texts.end();
      },
      milliseconds(5000));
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
                       "https://kelvane.github.io/kelvane/\n"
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
  } cases[] = {
      {"[Turns]\r\n7=a\r\n07=b\r\n",
       "Run-time error '457':\n\nThis key is already associated with an element of this "
       "collection"},
      {"[Turns]\r\n1=a\r\nabc=b\r\n", "Run-time error '13':\n\nType mismatch"},
      {"[Turns]\r\n32768=a\r\n", "Run-time error '6':\n\nOverflow"},
  };
  for (const auto& c : cases) {
    Game game(std::string(c.settings));
    game.Start();
    const std::string box = FindWindow("^Kelvane$");
    ASSERT_FALSE(box.empty()) << c.settings << game.Output();
    std::vector<std::string> texts;
    EXPECT_TRUE(BoxShows("Kelvane", c.report, texts))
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
  EXPECT_TRUE(WaitUntil([&] {
    return WindowName(window).find("\"Kelvane - ab_auto.sav\"") != std::string::npos;
  })) << WindowName(window);
  game.WriteSaveAgain("AB_auto.sav", 120, noted);  // a new write of turn 120
  ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); }));
  const auto record = game.Record();
  EXPECT_EQ(game.RecordedArguments(), (std::vector<std::string>{"AB_auto.sav", "two words"}));
  EXPECT_EQ(record.at("cmdline"), "recorder.exe AB_auto.sav \"two words\"") << "no shell";
  EXPECT_EQ(record.at("cwd"), game.WindowsFolder());
  EXPECT_EQ(record.at("show"), "7") << "SW_SHOWMINNOACTIVE: minimized, without the focus";
  EXPECT_TRUE(WaitUntil([&] {
    return WindowName(window).find("\"Kelvane - Searching...\"") != std::string::npos;
  })) << WindowName(window);

  const auto closed_at = steady_clock::now();
  Shell("wmctrl -i -c " + window);
  EXPECT_EQ(game.ExitStatus(), 0);
  EXPECT_LT(steady_clock::now() - closed_at, milliseconds(2000));
}

TEST_F(EndToEndWine, ASaveWrittenInPiecesWithPausesReachesItsCommandWhole) {
  // The first piece already holds the turn: read then, the turn is right and the file cut.
  // Windows shows no close, so the pieces come with pauses shorter than the quiet time, for
  // longer than a second.
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"));
  game.Start();
  const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
  ASSERT_FALSE(window.empty()) << game.Output();
  const int64_t noted = game.WriteSaveForTheSearch("ab_auto.sav", 119);  // only noted
  ASSERT_TRUE(WaitUntil([&] {
    return WindowName(window).find("\"Kelvane - ab_auto.sav\"") != std::string::npos;
  })) << WindowName(window);
  while (Seconds(CLOCK_REALTIME_COARSE) <= noted) std::this_thread::sleep_for(milliseconds(20));

  const std::string bytes = SaveWithTurn(120) + std::string(141'771 - 1024, 'x');
  const int fd = open(game.SavePath("ab_auto.sav").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const int64_t first_second = Seconds(CLOCK_REALTIME_COARSE);
  const size_t pieces = 8;
  for (size_t piece = 0; piece < pieces; ++piece) {
    const size_t begin = piece == 0 ? 0 : 4096 + (piece - 1) * (bytes.size() - 4096) / (pieces - 1);
    const size_t end = 4096 + piece * (bytes.size() - 4096) / (pieces - 1);
    ASSERT_EQ(pwrite(fd, bytes.data() + begin, end - begin, static_cast<off_t>(begin)),
              static_cast<ssize_t>(end - begin));
    if (piece + 1 < pieces) std::this_thread::sleep_for(milliseconds(150));
  }
  EXPECT_GT(Seconds(CLOCK_REALTIME_COARSE), first_second) << "the pieces span a change of second";
  close(fd);
  ASSERT_TRUE(WaitUntil([&] { return game.Recorded(); })) << game.Output();
  EXPECT_EQ(game.RecordedArguments(), std::vector<std::string>{"ab_auto.sav"});
  EXPECT_EQ(game.Record().at("argsize"), std::to_string(bytes.size()));
}

TEST_F(EndToEndWine, TheStatusWindowIsTopmostTitleBarOnlyAndClosingItEndsTheProgram) {
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"));
  game.Start();
  const std::string caption = "Kelvane - Searching...";
  const std::string window = FindWindow("^Kelvane - Searching\\.\\.\\.$");
  ASSERT_FALSE(window.empty()) << game.Output();

  // The X side: the window manager keeps it above, and it is as low as X allows.
  EXPECT_TRUE(WaitUntil([&] {
    return Shell("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
  })) << Shell("xprop -id " + window);
  EXPECT_TRUE(WaitUntil([&] {
    return Shell("xwininfo -id " + window).find("Height: 1\n") != std::string::npos;
  })) << Shell("xwininfo -id " + window);

  // The Windows side: topmost, the client area gone (Wine keeps the one pixel that X
  // needs), the right edge one inch from the screen's.
  WindowFacts facts;
  const bool placed = WaitUntil([&] {
    facts = AskWindows(caption);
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
  ASSERT_EQ(client.size(), 2u);
  EXPECT_EQ(client[0], 217) << "3255 twips at 15 twips a pixel";
  EXPECT_LE(client[1], 1);

  const auto closed_at = steady_clock::now();
  Shell("wmctrl -i -c " + window);
  EXPECT_EQ(game.ExitStatus(), 0);
  EXPECT_LT(steady_clock::now() - closed_at, milliseconds(2000));
}

// --- The scenario author's tools ---

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(EndToEndWine, TheToolsWriteTheirReportsToTheStandardHandlesThatWineHandsOver) {
  Game game(std::string("[Turns]\r\n120=recorder.exe $AUTOSAVE\r\n"
                        "121=kelvane_no_such_program.exe\r\n7.5=recorder.exe \"open\r\n"));
  const std::string settings = game.WindowsFolder() + "\\kelvane.ini";
  EXPECT_EQ(game.Run({"--check"}), 1);
  for (const std::string& line :
       {settings + ":3: error: the program \"kelvane_no_such_program.exe\" can't be found: the "
                   "command can't start\n",
        settings + ":4: warning: the key \"7.5\" reads as turn 8\n",
        settings + ":4: error: the command can't be split into words: a quote is left open\n",
        settings + ": 3 turns, 2 errors, 1 warning\n"}) {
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
                       settings + ":2: error: the program \"kelvane_no_such_program.exe\" can't "
                                  "be found: the command can't start\n" +
                           settings + ": 1 turn, 1 error, 0 warnings",
                       texts))
      << ::testing::PrintToString(texts);
  EXPECT_EQ(DismissWithReturn(game, box), 1);
  EXPECT_FALSE(Has(game.Output(), "kelvane.ini:")) << game.Output();
}

}  // namespace
}  // namespace kelvane
