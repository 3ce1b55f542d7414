// The turn table, as start-up makes it from the settings file: one command per turn number,
// and the error that stops start-up at a key at fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/runtime/run_time_error.h"
#include "monitor/kelvane.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

// One load's result: the table read back keyed by turn, or the run-time error number that stopped
// start-up (0 when none). On an error the table stays empty, since LoadTable returns before
// reading any entry.
struct Outcome {
  std::map<int16_t, std::string> table;
  int error = 0;
};

// Reads the turn table out of a settings file (none when settings is empty).
Outcome LoadTable(const std::optional<std::string>& settings) {
  // Each load gets its own fake host, so a settings file written for one case never reaches the
  // next.
  FakeHost host("/games/civ2");
  if (settings) host.WriteSettings(*settings);
  modKelvane monitor(host);
  Outcome outcome;
  try {
    monitor.LoadTurnTable();
  } catch (const RunTimeError& error) {
    outcome.error = error.Number();
    return outcome;
  }
  // The counter is an int, not int16_t, so the loop can step past 32767 and end; every 16-bit
  // turn, -32768 through 32767, is asked after by key.
  for (int turn = -32768; turn <= 32767; ++turn) {
    const auto key = static_cast<int16_t>(turn);
    if (monitor.TurnCommands().Exists(key)) outcome.table[key] = monitor.TurnCommands().Item(key);
  }
  // Since every 16-bit key was probed, a Count above the entries found would mean entries under
  // keys that no turn number reaches.
  EXPECT_EQ(monitor.TurnCommands().Count(), static_cast<int32_t>(outcome.table.size()));
  return outcome;
}

TEST(TurnTable, TheTurnTableHoldsOneCommandPerTurnNumber) {
  const std::string long_command(300, 'c');
  const struct {
    const char* what;
    std::optional<std::string> settings;
    std::map<int16_t, std::string> table;
    int error;
  } cases[] = {
      {"no settings file", std::nullopt, {}, 0},
      {"entries only in other sections", "[Other]\r\n7=tool\r\n[turns2]\r\n8=x\r\n", {}, 0},
      {"a section without entries", "[Turns]\r\n; nothing yet\r\n", {}, 0},
      {"two turns in file order",
       "[Turns]\r\n120=a $AUTOSAVE\r\n250=b\r\n",
       {{120, "a $AUTOSAVE"}, {250, "b"}},
       0},
      {"7.5 rounds to 8", "[Turns]\r\n7.5=x\r\n", {{8, "x"}}, 0},
      {"a negative turn", "[Turns]\r\n-5=x\r\n", {{-5, "x"}}, 0},
      {"an empty command", "[Turns]\r\n9=\r\n", {{9, ""}}, 0},
      {"a 300-character command is cut to 254",
       "[Turns]\r\n1=" + long_command + "\r\n",
       {{1, long_command.substr(0, 254)}},
       0},
      {"7 and 07 are one turn", "[Turns]\r\n7=a\r\n07=b\r\n", {}, kKeyAlreadyInCollection},
      {"a key that is no number, after valid ones",
       "[Turns]\r\n1=a\r\nabc=b\r\n",
       {},
       kTypeMismatch},
      {"a turn beyond 16 bits, after valid ones", "[Turns]\r\n1=a\r\n32768=b\r\n", {}, kOverflow},
  };
  // Error cases expect an empty table even where valid lines came before the fault, because
  // LoadTable returns at the first error without reading what was loaded.
  for (const auto& c : cases) {
    Outcome outcome = LoadTable(c.settings);
    EXPECT_EQ(outcome.error, c.error) << c.what;
    EXPECT_EQ(outcome.table, c.table) << c.what;
  }
}

}  // namespace
}  // namespace kelvane
