// The contenders' paths, and starting each in its game folder.
#include "bench/contenders.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "bench/process_stats.h"
#include "tests/support/shell.h"
#include "tests/support/window_search.h"

namespace kelvane {
namespace {

// The stand-in command's name in the game folder, where a monitor finds it.
std::string CommandFileName(const Contender& contender) {
  return std::filesystem::path(contender.command).filename().string();
}

// Every command turn starts the stamp with its own number, so each start names the write
// that asked for it.
std::string SettingsFor(const Contender& contender, int triggers) {
  const std::string command = CommandFileName(contender);
  std::string text =
      "; the benchmark's turns: each starts the stamp with its number\r\n[Turns]\r\n";
  for (int k = 0; k < triggers; ++k) {
    const std::string turn = std::to_string(kFirstCommandTurn + k);
    text += turn + "=" + command + " $AUTOSAVE " + turn + "\r\n";
  }
  return text;
}

// Waits for the caption that a contender shows once it is ready, or throws.
void AwaitCaption(GameRun& run, const Contender& contender, const std::string& caption) {
  if (!run.WaitFor([&] { return run.CountCaptions(caption) > 0; },
                   contender.UnderWine() ? 120000 : 10000)) {
    throw std::runtime_error(contender.Key() + " did not show \"" + caption + "\"");
  }
}

// kelvane.exe's captions are its X window's title, which xprop reports at each change.
pid_t StartWindowedMonitor(GameRun& run, const Contender& contender,
                           const std::vector<std::string>& environment) {
  // The window of the run before may still be closing: its caption must not be taken for
  // this run's.
  for (int tries = 0; tries < 100 && !Shell(WindowPresenceCommand("^Kelvane")).empty(); ++tries) {
    run.Pause(100);
  }
  const pid_t pid = run.Start({contender.wine_loader, "kelvane.exe"}, environment, {});
  const std::string window = Shell(WindowSearchCommand("^Kelvane - ", 120));
  if (window.empty()) throw std::runtime_error("kelvane.exe showed no window");
  run.FollowCaptions({"stdbuf", "-oL", "xprop", "-spy", "-id", window, "_NET_WM_NAME"});
  return pid;
}

}  // namespace

std::vector<Contender> ContendersFor(const std::map<std::string, std::string>& paths) {
  const auto given = [&](const char* option) {
    return option == nullptr || paths.count(option) != 0;
  };
  const auto path = [&](const char* option) { return option ? paths.at(option) : ""; };
  const char* display = std::getenv("DISPLAY");
  const bool has_display = display != nullptr && *display != '\0';
  std::vector<Contender> contenders;
  for (const ContenderRow& row : kContenderRows) {
    const bool wine = row.runs == Place::kWine || row.command_runs == Place::kWine;
    if (!given(row.program_option) || !given(row.command_option) ||
        (wine && !given("--wine-prefix"))) {
      continue;
    }
    if (row.runs == Place::kWine && row.start == Start::kMonitor && !has_display) {
      std::cerr << "kelvane_trigger_bench: no DISPLAY, so " << row.label << " is left out\n";
      continue;
    }
    Contender contender{row, path(row.program_option), path(row.command_option), "", "", ""};
    if (wine) contender.wine_prefix = paths.at("--wine-prefix");
    if (row.runs == Place::kWine) {
      contender.wine_loader = paths.at("--wine-loader");
      if (given("--wine-writer")) contender.save_writer = paths.at("--wine-writer");
    }
    contenders.push_back(contender);
  }
  return contenders;
}

std::vector<pid_t> StartContender(GameRun& run, const Contender& contender, int triggers) {
  if (contender.row.start == Start::kDriver) return {};
  std::vector<std::string> environment{"KELVANE_STAMP=" + run.StampFile()};
  if (!contender.wine_prefix.empty()) {
    environment.insert(environment.end(),
                       {"WINEPREFIX=" + contender.wine_prefix, "WINEDEBUG=-all"});
  }
  if (!contender.save_writer.empty()) {
    run.StartSaveWriter({contender.wine_loader, contender.save_writer}, environment);
  }
  // Under Wine the loader starts the program; the Linux ones run without a display.
  std::vector<std::string> launch;
  if (contender.UnderWine()) launch.push_back(contender.wine_loader);
  const std::vector<std::string> unset =
      contender.UnderWine() ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY"};
  switch (contender.row.start) {
    case Start::kShellLoop: {
      // The shell loop a Linux user would write.
      const pid_t pid = run.Start({"bash", "-c",
                                   "\"$1\" -m -e close_write --format %f \"$2\" | while read f; "
                                   "do \"$3\" \"$f\"; done",
                                   "bench", contender.program, run.Folder(), contender.command},
                                  environment, unset);
      AwaitCaption(run, contender, "Watches established.");
      return ProcessTree(pid);
    }
    case Start::kWatcher: {
      launch.insert(launch.end(), {contender.program, run.Folder(), contender.command});
      const pid_t pid = run.Start(launch, environment, unset);
      AwaitCaption(run, contender, "Watches established.");
      return {pid};
    }
    case Start::kMonitor: {
      const std::string program = contender.UnderWine() ? "kelvane.exe" : "kelvane";
      run.CopyIn(contender.program, program);
      run.CopyIn(contender.command, CommandFileName(contender));
      run.WriteFile("kelvane.ini", SettingsFor(contender, triggers));
      // Without a display the captions are lines on standard error.
      const pid_t pid = contender.UnderWine()
                            ? StartWindowedMonitor(run, contender, environment)
                            : run.Start({run.Folder() + "/" + program}, environment, unset);
      AwaitCaption(run, contender, "Kelvane - Searching...");
      return {pid};
    }
    case Start::kDriver:
      break;
  }
  return {};
}

std::string PoolName(int index) {
  static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kCount = sizeof kCharacters - 1;
  return std::string{kCharacters[(index / kCount) % kCount], kCharacters[index % kCount]} +
         "_auto.sav";
}

}  // namespace kelvane
