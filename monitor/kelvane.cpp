// Start-up: the program's folder, the turn table and the settings warning.
#include "monitor/kelvane.h"

#include <new>
#include <vector>

#include "host/number_conversion.h"
#include "host/run_time_error.h"
#include "profile/cinifile.h"

#ifndef KELVANE_HOME_PAGE
#error "the build names the tool's web page in KELVANE_HOME_PAGE"
#endif

namespace kelvane {

void modKelvane::Main() {
  host_.SetCurrentPlace(host_.ProgramFolder());
  LoadTurnTable();
  if (turn_commands_->Count() == 0) {
    host_.MessageBox(SettingsWarningText(), kSettingsWarningTitle, MessageStyle::kWarning);
    host_.End(kSettingsNotFound);
  }
  form_.Load();
  WatchAutosaves();
}

void modKelvane::LoadTurnTable() {
  turn_commands_ = std::make_unique<Dictionary>();
  cInifile settings;
  settings.Path(SettingsFileName());
  settings.Section("Turns");
  std::vector<std::string> keys;
  int32_t count = 0;
  settings.EnumerateCurrentSection(keys, count);
  // The user's number format is read once: asking the locale for it costs more than the
  // conversion itself, and a long table would pay that per key.
  const NumberFormat format = UserNumberFormat();
  for (int32_t i = 0; i < count; ++i) {
    settings.Key(keys[i]);
    const int16_t turn = TextToInteger16(keys[i], format);
    turn_commands_->Add(turn, settings.Value());
  }
}

std::string modKelvane::SettingsFileName() {
  return host_.ProgramFolder() + host_.PathSeparator() + host_.ProgramBaseName() + ".ini";
}

std::string modKelvane::SettingsWarningText() {
  return "Make sure you have a valid '" + LowerAscii(host_.ProgramBaseName()) +
         ".ini' file. Read the scenario\n"
         "documentation or contact the scenario author for more information.\n"
         "\n"
         "If you are the scenario author, go to...\n" KELVANE_HOME_PAGE
         "\n"
         "... for the latest Kelvane download and documentation.";
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void RunKelvane(Host& host) {
  try {
    modKelvane(host).Main();
  } catch (const RunTimeError& error) {
    host.MessageBox(UnhandledErrorReport(error), host.Title(), MessageStyle::kCritical);
    host.End(kStartUpError);
  } catch (const std::bad_alloc&) {
    host.MessageBox(UnhandledErrorReport(RunTimeError(kOutOfMemory)), host.Title(),
                    MessageStyle::kCritical);
    host.End(kStartUpError);
  }
}

}  // namespace kelvane
