// The contenders of the trigger benchmark as data: a row each, naming how it starts, its
// program and command, and where each runs; and how a row is started in a game folder.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "bench/game_run.h"

namespace kelvane {

// How a contender starts, and so how it is driven.
enum class Start {
  kMonitor,    // Kelvane or a variant of it, copied into the folder beside its settings file:
               // a save noted, then for each trigger a write without a command and one with
  kShellLoop,  // inotifywait piped into a shell loop that runs the command for every closed write
  kWatcher,    // a bare watcher, `PROGRAM FOLDER COMMAND`: every closed write runs the command
  kDriver,     // no watcher: the driver starts the command itself, the floor of the rest
};

// Where a program runs.
enum class Place { kLinux, kWine };

// Which idle rows a contender has.
enum class Idle {
  kNone,           // none: the same program as another row's, waiting as it does
  kWatching,       // once it has run a few commands
  kAlsoSearching,  // that, and searching folders of more and more other files
};

// One row of the table. The program and the command are named by the driver's options that
// give their paths; a row whose options are not all given is left out.
struct ContenderRow {
  const char* key;    // its name for --only and for the files of its samples
  const char* label;  // its name in the figures
  Start start;
  const char* program_option;  // nullptr: no program (the driver starts the command)
  const char* command_option;  // the stand-in command
  Place runs;                  // where the program runs
  Place command_runs;          // where the command runs
  Idle idle;
};

inline const ContenderRow kContenderRows[] = {
    // key, label, how it starts, program, command, where it runs, where its command runs
    {"ours", "ours", Start::kMonitor, "--kelvane", "--stamp", Place::kLinux, Place::kLinux,
     Idle::kAlsoSearching},
    // The same monitor on a host whose event wait only pumps (bench/busy_kelvane.cpp).
    {"busy", "busy", Start::kMonitor, "--busy", "--stamp", Place::kLinux, Place::kLinux,
     Idle::kWatching},
    {"inotifywait", "inotifywait", Start::kShellLoop, "--inotifywait", "--stamp", Place::kLinux,
     Place::kLinux, Idle::kWatching},
    {"bare", "bare watcher", Start::kWatcher, "--bare-watcher", "--stamp", Place::kLinux,
     Place::kLinux, Idle::kWatching},
    {"direct", "direct spawn (floor)", Start::kDriver, nullptr, "--stamp", Place::kLinux,
     Place::kLinux, Idle::kNone},
    // A Windows scenario's tools, which the native program starts through Wine.
    {"ours-exe", "ours, stamp.exe through Wine", Start::kMonitor, "--kelvane", "--wine-stamp",
     Place::kLinux, Place::kWine, Idle::kNone},
    {"wine", "kelvane.exe", Start::kMonitor, "--wine-kelvane", "--wine-stamp", Place::kWine,
     Place::kWine, Idle::kAlsoSearching},
    {"bare-win", "bare watcher (Windows)", Start::kWatcher, "--wine-bare-watcher", "--wine-stamp",
     Place::kWine, Place::kWine, Idle::kWatching},
    // A windowed command, which no program starts in a console of its own: kelvane.exe and its
    // peer then do the same work, where with the console command the peer, whose command
    // shares its console, is spared the start of conhost.exe.
    {"wine-windowed", "kelvane.exe, windowed command", Start::kMonitor, "--wine-kelvane",
     "--wine-stamp-windowed", Place::kWine, Place::kWine, Idle::kNone},
    {"bare-win-windowed", "bare watcher (Windows), windowed command", Start::kWatcher,
     "--wine-bare-watcher", "--wine-stamp-windowed", Place::kWine, Place::kWine, Idle::kNone},
};

// A row with its paths: what the driver starts.
struct Contender {
  ContenderRow row;
  std::string program;
  std::string command;
  // Under Wine: the loader and the prefix (the prefix also for a native monitor's Windows
  // command), and the writer of the saves, since Wine shows a watcher only a Windows writer.
  std::string wine_loader;
  std::string wine_prefix;
  std::string save_writer;

  std::string Key() const { return row.key; }
  bool UnderWine() const { return row.runs == Place::kWine; }
  // The command runs under Wine: its latency is a Windows one.
  bool WindowsCommand() const { return row.command_runs == Place::kWine; }
  // How long a trigger may take before it counts as lost.
  int TimeoutMs() const { return WindowsCommand() ? 20000 : 5000; }
  // The pause after a monitor shows that it found the save: the save is noted just after
  // the caption, which under Wine comes through the X server (and kelvane.exe notes a save
  // once no writer holds it); a write before the note would be noted rather than read.
  int SettleMs() const { return UnderWine() ? 100 : 20; }
};

// The rows whose options `paths` gives, in the table's order. A monitor under Wine needs a
// display, and is left out, with a word on standard error, without one.
std::vector<Contender> ContendersFor(const std::map<std::string, std::string>& paths);

// The game folder's save that the monitors watch.
inline constexpr char kWatchedSave[] = "ab_auto.sav";
// The turn without a command; command turns are kFirstCommandTurn on, one a trigger.
inline constexpr int16_t kNoCommandTurn = 7;
inline constexpr int kFirstCommandTurn = 1000;

// Starts the contender in the run's folder, with `triggers` command turns for a monitor;
// returns the process ids whose costs are its own, or throws.
std::vector<pid_t> StartContender(GameRun& run, const Contender& contender, int triggers);

// A save name of the pool: two characters and "_auto.sav", a new one for each index.
std::string PoolName(int index);

}  // namespace kelvane
