// Start-up: the program's folder, the turn table and the settings warning.
#include "monitor/kelvane.h"

#include <new>
#include <vector>

#include "host/runtime/ascii.h"
#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"
#include "profile/cinifile.h"

#ifndef KELVANE_HOME_PAGE
#error "the build names the tool's web page in KELVANE_HOME_PAGE"
#endif

namespace kelvane {

void modKelvane::Main() {
  services_.files.SetCurrentPlace(services_.facts.ProgramFolder());
  LoadTurnTable();
  if (turn_commands_->Count() == 0) {
    services_.desktop.MessageBox(SettingsWarningText(), kSettingsWarningTitle, MessageStyle::kWarning);
    services_.desktop.End(kSettingsNotFound);
  }
  form_.Load();
  WatchAutosaves();
}

void modKelvane::LoadTurnTable() {
  turn_commands_ = std::make_unique<Dictionary>();
  cInifile settings(services_.profiles);
  settings.Path(SettingsFileName());
  settings.Section("Turns");
  std::vector<std::string> keys;
  int32_t count = 0;
  settings.EnumerateCurrentSection(keys, count);
  // The user's number format is read once: asking the locale for it costs more than the
  // conversion itself, and a long table would pay that per key.
  const NumberFormat format = services_.profiles.UserNumberFormat();
  for (int32_t i = 0; i < count; ++i) {
    settings.Key(keys[i]);
    const int16_t turn = TextToInteger16(keys[i], format);
    turn_commands_->Add(turn, settings.Value());
  }
}

std::string modKelvane::SettingsFileName() {
  return services_.facts.ProgramFolder() + services_.facts.PathSeparator() + services_.facts.ProgramBaseName() + ".ini";
}

std::string modKelvane::SettingsWarningText() {
  return "Make sure you have a valid '" + LowerAscii(services_.facts.ProgramBaseName()) +
         ".ini' file. Read the scenario\n"
         "documentation or contact the scenario author for more information.\n"
         "\n"
         "If you are the scenario author, go to...\n" KELVANE_HOME_PAGE
         "\n"
         "... for the latest Kelvane download and documentation.";
}

void RunKelvane(MonitorServices services, MonitorEvents& events) {
  try {
    modKelvane monitor(services);
    monitor.Events(events);
    monitor.Main();
  } catch (const RunTimeError& error) {
    services.desktop.MessageBox(UnhandledErrorReport(error), kProgramTitle, MessageStyle::kCritical);
    services.desktop.End(kStartUpError);
  } catch (const std::bad_alloc&) {
    services.desktop.MessageBox(UnhandledErrorReport(RunTimeError(kOutOfMemory)), kProgramTitle,
                    MessageStyle::kCritical);
    services.desktop.End(kStartUpError);
  }
}

}  // namespace kelvane
