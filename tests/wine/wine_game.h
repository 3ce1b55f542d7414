// The harness of the tests that run the real kelvane.exe under Wine from Linux: a game folder
// with the program and the recorder in it, Wine running it on the test's X desktop, and the
// ways to look at it from outside: the window's caption through X's tools, what Windows knows
// of a window or a process through the probe, the commands' records.
#pragma once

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
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/save_bytes.h"
#include "tests/support/screen_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_search.h"
#include "tests/wine/wine_driver.h"

extern char** environ;

namespace kelvane {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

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

inline WindowFacts AskWindows(const std::string& caption,
                              const std::string& prefix = KELVANE_WINE_PREFIX) {
  WindowFacts facts;
  std::istringstream lines(WineRun(KELVANE_WINDOWS_PROBE, "window " + Quoted(caption), prefix));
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

inline int64_t Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec;
}

// One game folder with kelvane.exe in it, and Wine running it in a prefix (the Windows
// build's by default).
class Game {
 public:
  // The game folder's name holds `kind` ("kelvane-KIND-N").
  explicit Game(const std::optional<std::string>& settings,
                std::string prefix = KELVANE_WINE_PREFIX, const std::string& kind = "test")
      : prefix_(std::move(prefix)), folder_(kind) {
    namespace fs = std::filesystem;
    fs::copy_file(KELVANE_WINDOWS_PROGRAM, folder_.PathOf("kelvane.exe"));
    fs::copy_file(KELVANE_WINDOWS_RECORDER, folder_.PathOf("recorder.exe"));
    if (settings) folder_.Write("kelvane.ini", *settings);
  }
  ~Game() {
    if (pid_ > 0) {
      // The runner passes a stop on to the Windows program; a kill ends the runner alone.
      kill(pid_, SIGTERM);
      if (ExitStatus(milliseconds(5000)) == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    EndProgramsStartedHere();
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
    std::vector<std::string> words = {KELVANE_WINE_RUN, prefix_};
    if (from == From::kExplorer) words.insert(words.end(), {"start.exe", "/wait", "/unix"});
    words.push_back(folder_.PathOf("kelvane.exe"));
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Starts the Linux kelvane copied into the game folder (CopyIn) on the test's desktop, as a
  // player does from a terminal; it ends with the game (see EndProgramsStartedHere).
  void StartLinuxKelvane() const {
    const std::string path = Quoted(folder_.PathOf("kelvane"));
    Shell("cd / && (" + path + " </dev/null >/dev/null 2>&1 &)");
  }

  // Ends the Linux kelvane copied into the game folder at once, as a crash would.
  void KillLinuxKelvane() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code gone;
      if (std::filesystem::read_symlink(entry.path() / "exe", gone) == folder_.PathOf("kelvane")) {
        kill(std::stoi(entry.path().filename().string()), SIGKILL);
      }
    }
  }

  // A program of the game folder (kelvane.exe, or the Linux kelvane when copied in), started
  // by a shell from another folder and run to its end: its output and error, then
  // "status=N". Windows programs run under Wine; DISPLAY is left out for Linux ones.
  std::string RunToItsEnd(const std::string& program) const {
    const std::string path = Quoted(folder_.PathOf(program));
    const bool windows = program.size() > 4 && program.substr(program.size() - 4) == ".exe";
    const std::string runner = windows ? Quoted(KELVANE_WINE_RUN) + " " + Quoted(prefix_) + " "
                                       : std::string("env -u DISPLAY ");
    return Shell("cd / && " + runner + path + " </dev/null 2>&1; echo \"status=$?\"");
  }

  // What the holder of the folder's monitor lock wrote down: "BUILD PROCESS-ID".
  std::string LockHolder() const {
    std::ifstream file(folder_.PathOf(".kelvane.lock"), std::ios::binary);
    std::string text;
    std::getline(file, text);
    return text;
  }

  // Copies a file into the game folder under a name, keeping its permission bits.
  void CopyIn(const std::string& from, const std::string& name) const {
    std::filesystem::copy_file(from, folder_.PathOf(name));
  }

  // The exit status once the program has ended, or -1 when it still runs at the limit.
  int ExitStatus(milliseconds limit = kOutcomeLimit) {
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
    return ExitStatus(kOutcomeLimit);
  }

  std::string Output() const { return logs_.Read("output"); }

  // The recorder's "key=value" lines, once its record is there; "arg" lines in order.
  std::map<std::string, std::string> Record() const { return Parse(logs_.Read("record")); }
  std::vector<std::string> RecordedArguments() const { return Arguments(logs_.Read("record")); }
  bool Recorded() const { return std::filesystem::exists(logs_.PathOf("record")); }

  // Each command's start leaves a record of its own, from the next start of the program on.
  void RecordEachStart() { std::filesystem::create_directory(logs_.PathOf("record")); }

  // One start of a command, as the recorder wrote it down.
  struct Started {
    std::map<std::string, std::string> values;
    std::vector<std::string> arguments;
  };
  // The starts recorded so far, in the order in which they began.
  std::vector<Started> Starts() const {
    std::vector<std::pair<unsigned long long, Started>> starts;
    for (const auto& entry : std::filesystem::directory_iterator(logs_.PathOf("record"))) {
      if (entry.path().extension() == ".part") continue;  // still being written
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
      Started started;
      started.values = Parse(text);
      started.arguments = Arguments(text);
      starts.emplace_back(std::stoull(started.values["start"]), started);
    }
    std::sort(starts.begin(), starts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Started> ordered;
    for (auto& start : starts) ordered.push_back(std::move(start.second));
    return ordered;
  }

  // Another copy of the recorder in the game folder ("sleeper.exe" never ends).
  void CopyRecorderAs(const std::string& name) {
    std::filesystem::copy_file(KELVANE_WINDOWS_RECORDER, folder_.PathOf(name));
  }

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

  // Writes a save as the game does, from a Windows program under the same Wine: through the
  // C runtime, the first 4,096 bytes, a pause, then the rest of `size` bytes; with `rotate`,
  // after deleting the save's "2" copy and renaming the save to it. Returns what went wrong
  // ("error=STEP"), or nothing.
  std::string WriteSaveAsTheGame(const std::string& name, int turn, size_t size, milliseconds pause,
                                 bool rotate = false) {
    return WineRun(KELVANE_WINDOWS_PROBE,
                   "save " + Quoted(WindowsPath(folder_.PathOf(name))) + " " +
                       std::to_string(turn) + " " + std::to_string(size) + " " +
                       std::to_string(pause.count()) + (rotate ? " rotate" : ""),
                   prefix_);
  }

  std::string WindowsFolder() const { return WindowsPath(folder_.Path()); }
  // A file of the game folder, as Linux names it.
  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
  std::string SavePath(const std::string& name) const { return folder_.PathOf(name); }

 private:
  // A record's "arg" lines, in order.
  static std::vector<std::string> Arguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("arg=", 0) == 0) arguments.push_back(line.substr(4));
    }
    return arguments;
  }

  static std::map<std::string, std::string> Parse(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
  }

  // Wine runs each Windows program as a Linux process; those that work in this folder
  // (kelvane.exe and the commands it started, a command that never ends among them) end
  // with it.
  void EndProgramsStartedHere() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code gone;
      const std::filesystem::path folder =
          std::filesystem::read_symlink(entry.path() / "cwd", gone);
      if (!gone && folder == folder_.Path()) kill(std::stoi(name), SIGKILL);
    }
  }

  std::string prefix_;
  TempFolder folder_;
  TempFolder logs_;
  pid_t pid_ = -1;
};

// What Windows counts for the running process of a program file name: the probe's
// "handles", "threads" and "private" (bytes), as numbers; empty when none runs.
inline std::map<std::string, long long> AskProcess(const std::string& program) {
  std::map<std::string, long long> facts;
  std::istringstream lines(WineRun(KELVANE_WINDOWS_PROBE, "process " + Quoted(program)));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos)
      facts[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
  }
  return facts;
}

// Windows programs need a desktop: without a display the cases are skipped, unless
// KELVANE_REQUIRE_DISPLAY is 1.
inline void RequireDisplay() {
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
inline std::string FindWindow(const std::string& pattern, milliseconds limit = kOutcomeLimit) {
  return Shell(WindowSearchCommand(pattern, static_cast<int>(limit.count() / 1000)));
}

inline bool WindowThere(const std::string& pattern) {
  return !Shell(WindowPresenceCommand(pattern)).empty();
}

inline std::string WindowName(const std::string& id) {
  return Shell("xprop -id " + id + " -notype _NET_WM_NAME 2>/dev/null");
}

// Whether the window's caption is, or within the limit becomes, this one.
inline bool CaptionBecomes(const std::string& id, const std::string& caption,
                           milliseconds limit = kOutcomeLimit) {
  return WaitUntil([&] { return WindowName(id).find('"' + caption + '"') != std::string::npos; },
                   limit);
}

// A Wine prefix beside the Windows build's in which Wine draws its windows' title bars itself
// (its X11 driver asks the window manager for no decorations), with Windows 10's metrics:
// caption buttons 46 pixels wide under a caption 30 pixels high. Made on first use, as long
// as any prefix takes to make (scripts/test-windows makes it while it builds); the settings
// are put in at each call.
inline std::string PrefixWithWineTitleBars() {
  const std::string prefix = std::string(KELVANE_WINE_PREFIX) + "-wine-title-bars";
  TempFolder folder;
  folder.Write("title-bars.reg",
               "REGEDIT4\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"
               "\"Decorated\"=\"N\"\r\n\r\n"
               "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]\r\n"
               "\"CaptionWidth\"=\"-690\"\r\n"
               "\"CaptionHeight\"=\"-450\"\r\n");
  WineRun("regedit.exe", "/s " + Quoted(WindowsPath(folder.PathOf("title-bars.reg"))), prefix);
  return prefix;
}

// Where an X window shows on the screen with the window manager's frame around it (none where
// Wine draws the frame itself): for a window cut down to its title bar, the title bar.
inline ScreenRect FramedWindowRect(const std::string& window) {
  long x = 0, y = 0, width = 0, height = 0;
  std::istringstream info(Shell("xwininfo -id " + window));
  for (std::string line; std::getline(info, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    long* value = name == "  Absolute upper-left X"   ? &x
                  : name == "  Absolute upper-left Y" ? &y
                  : name == "  Width"                 ? &width
                  : name == "  Height"                ? &height
                                                      : nullptr;
    if (value != nullptr) *value = std::stol(line.substr(colon + 1));
  }
  long left = 0, right = 0, top = 0, bottom = 0;
  const std::string extents = Shell("xprop -id " + window + " _NET_FRAME_EXTENTS");
  if (const size_t equals = extents.find('='); equals != std::string::npos) {
    std::istringstream numbers(extents.substr(equals + 1));
    char comma = 0;
    numbers >> left >> comma >> right >> comma >> top >> comma >> bottom;
  }
  return {static_cast<int>(x - left), static_cast<int>(y - top),
          static_cast<int>(width + left + right), static_cast<int>(height + top + bottom)};
}

}  // namespace kelvane
