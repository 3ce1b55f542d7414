// The scenario author's tools.
#include "monitor/author_tools.h"

#include "host/exit_status.h"
#include "host/runtime/command_line.h"
#include "host/runtime/dictionary.h"
#include "host/runtime/run_time_error.h"
#include "monitor/autosave_names.h"
#include "monitor/command_texts.h"
#include "monitor/program_files.h"
#include "monitor/saved_game.h"
#include "monitor/settings_check.h"
#include "monitor/turn_table.h"
#include "monitor/wildcard_listing.h"

namespace kelvane {
namespace {

// Whether a file begins as a saved game does; a file that can't be read is left to the
// settings check to tell.
bool IsSavedGame(Files& files, const std::string& file) {
  try {
    return BeginsAsSavedGame(files, file);
  } catch (const RunTimeError&) {
    return false;
  }
}

}  // namespace

int CheckSettingsFile(ToolServices services, const std::optional<std::string>& settings_file) {
  std::string shown_name;
  std::string file;
  std::string folder;  // where the file is read from, when that is not the current directory
  try {
    if (!settings_file) {
      shown_name = file = SettingsFileName(services.facts);
      folder = services.facts.ProgramFolder();
    } else {
      // The file is read from its own folder, where the monitor beside it would start the
      // commands; a name without a folder is the current directory's (the profile functions
      // would look for a bare name in the Windows directory).
      shown_name = *settings_file;
      const char separator = services.facts.PathSeparator();
      const size_t last = shown_name.find_last_of(std::string("/") + separator);
      if (last != std::string::npos) folder = shown_name.substr(0, last == 0 ? 1 : last);
      file = std::string(".") + separator +
             (last == std::string::npos ? shown_name : shown_name.substr(last + 1));
    }
    if (!folder.empty()) services.files.SetCurrentPlace(folder);
  } catch (const RunTimeError& error) {
    // The file was never looked for: what failed is its folder.
    services.console.WriteOutput(shown_name + ": error: its folder " + folder +
                                 " can't be opened: " + ErrorPhrase(error) + "\n");
    return kToolCannotRead;
  }
  if (IsSavedGame(services.files, file)) {
    // A save dropped on the program, or named by mistake: the tool for it is --turn.
    services.console.WriteOutput(shown_name + ": error: a saved game, not a settings file: \"" +
                                 services.facts.ProgramBaseName() + " --turn " + shown_name +
                                 "\" tells its turn\n");
    return kToolFailed;
  }
  const SettingsCheck check = CheckSettings(services.profiles, services.processes, file);
  services.console.WriteOutput(SettingsReport(shown_name, check));
  if (!check.readable) return kToolCannotRead;
  return check.Errors() > 0 ? kToolFailed : kToolDone;
}

int ReportSavedTurns(Files& files, Console& console, const std::vector<std::string>& save_names) {
  int status = kToolDone;
  for (const std::string& name : save_names) {
    try {
      if (!BeginsAsSavedGame(files, name)) {
        console.WriteOutput(name + ": error: not a saved game\n");
        status = kToolFailed;
        continue;
      }
      const SavedGameHeader header = ReadSavedGameHeader(files, name);
      console.WriteOutput(name + ": turn " + std::to_string(header.turn) + " (version " +
                          std::to_string(header.version) + ")\n");
    } catch (const RunTimeError& error) {
      const std::string why = error.Number() == kInputPastEndOfFile
                                  ? "too short to hold a turn"
                                  : "can't be read: " + ErrorPhrase(error);
      console.WriteOutput(name + ": error: " + why + "\n");
      status = kToolFailed;
    }
  }
  return status;
}

std::optional<std::string> NewestAutosave(Files& files) {
  std::optional<std::string> newest;
  DateTime newest_time;
  WildcardListing listing(files);
  for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
       name = listing.Next()) {
    try {
      const DateTime modified = files.FileModified(name);
      if (!newest || newest_time < modified) {
        newest = name;
        newest_time = modified;
      }
    } catch (const RunTimeError& error) {
      // Gone since it was listed: not a save to hand a command.
      if (error.Number() != kFileNotFound) throw;
    }
  }
  return newest;
}

int RunTurnCommand(ToolServices services, int16_t turn, const std::optional<std::string>& save_name,
                   MonitorEvents& events) {
  const std::string turn_name = "turn " + std::to_string(turn);
  auto fail = [&](const std::string& why) {
    services.console.WriteOutput(turn_name + ": error: " + why + "\n");
    return kToolFailed;
  };
  Dictionary turn_commands;
  try {
    services.files.SetCurrentPlace(services.facts.ProgramFolder());
    FillTurnTable(services.profiles, SettingsFileName(services.facts), turn_commands);
  } catch (const RunTimeError& error) {
    return fail("the settings stop start-up with " + ErrorPhrase(error) + "; --check tells where");
  }
  if (!turn_commands.Exists(turn)) {
    return fail("no command for this turn in " + SettingsFileName(services.facts));
  }
  std::optional<std::string> name = save_name;
  try {
    if (!name) name = NewestAutosave(services.files);
  } catch (const RunTimeError& error) {
    return fail("the autosaves in " + services.facts.ProgramFolder() +
                " can't be looked at: " + ErrorPhrase(error));
  }
  const std::string& command = turn_commands.Item(turn);
  const bool names_save = PutSaveNameIn(command, "") != command;
  if (!name && names_save) {
    return fail(std::string("no autosave (") + AutosavePatternsText() + ") in " +
                services.facts.ProgramFolder() + " to hand the command: name one as SAVE (" +
                services.facts.ProgramBaseName() + " --run " + std::to_string(turn) + " SAVE)");
  }
  if (save_name && names_save) {
    // A save named by hand that is not there is all but surely a typo: the command would get
    // the name of no file, and the author would look for the fault in the command.
    try {
      services.files.FileModified(*save_name);
    } catch (const RunTimeError& error) {
      if (error.Number() != kFileNotFound) {
        return fail("the save \"" + *save_name + "\" can't be looked at: " + ErrorPhrase(error));
      }
      return fail("no save \"" + *save_name + "\" in " + services.facts.ProgramFolder() +
                  " to hand the command (without SAVE, the newest autosave there is handed)");
    }
  }
  try {
    // A command that does not name the save starts without one, as the monitor would start it.
    const StartedCommand started =
        StartTurnCommand(services.processes, events, turn_commands, turn, name.value_or(""));
    services.console.WriteOutput(turn_name + ": started " + StartedText(started) + "\n");
    return kToolDone;
  } catch (const RunTimeError& error) {
    return fail(WhyNotStarted(services.processes, turn_commands.Item(turn), error));
  }
}

}  // namespace kelvane
