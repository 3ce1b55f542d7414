// A run of the monitor on the scripted fake host, with a settings file of five turns and the
// game's writes put in at chosen pumps: the fixture of the tests of the watch loop, the
// search, the write's completion and the monitor's pace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace kelvane {

using Captions = std::vector<std::string>;

inline constexpr char kMonitorRunSettings[] =
    "[Turns]\r\n"
    "120=tool $AUTOSAVE\r\n"
    "121=\r\n"
    "122=missing $AUTOSAVE\r\n"
    "123=tool $AUTOSAVE and $AUTOSAVE $autosave\r\n"
    "124=tool --plain\r\n";

class MonitorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    host.WriteSettings(kMonitorRunSettings);
    host.missing_programs = {"missing"};
  }

  int Run() { return RunProgram(host); }

  // A new world with the same settings, for the next case of a table.
  void Reset() {
    host = FakeHost("/games/civ2");
    SetUp();
  }

  // At a pump, a second later, the game writes a save with a turn.
  void GameWrites(int pump, int16_t turn, const std::string& name = "ab_auto.sav") {
    host.At(pump, [this, turn, name] {
      host.Tick();
      host.Write(name, SaveBytes(48, turn));
    });
  }

 public:
  FakeHost host{"/games/civ2"};
};

}  // namespace kelvane
