// The status window's captions: each one that the monitor sets, the window's design named.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/unit/monitor_run.h"

namespace kelvane {
namespace {

class StatusCaptionsTest : public MonitorRun {};

// Each caption that the monitor sets is one that the status window's design named, a '?' of
// the design standing for any character and its turn for any turn: the window is made wide
// enough for every one.
TEST_F(StatusCaptionsTest, EveryCaptionSetIsOneThatTheStatusWindowsDesignNamed) {
  GameWrites(1, 120);
  GameWrites(5, 120);
  GameWrites(20, 119, "He_Auto.HOT");
  GameWrites(30, 122, "He_Auto.HOT");  // its program is missing: not started
  EXPECT_EQ(Run(), -1);
  // A turn's number as one mark, so that the widest turn stands for every other.
  auto any_turn = [](const std::string& text) {
    const size_t turn = text.find(" - Turn ");
    if (turn == std::string::npos) return text;
    const size_t number = turn + 8;
    return text.substr(0, number) + "#" + text.substr(text.find(' ', number));
  };
  auto named = [&](const std::string& caption) {
    return std::any_of(host.window.later_captions.begin(), host.window.later_captions.end(),
                       [&](const std::string& widest) {
                         const std::string design = any_turn(widest);
                         const std::string shown = any_turn(caption);
                         return design.size() == shown.size() &&
                                std::equal(design.begin(), design.end(), shown.begin(),
                                           [](char d, char c) { return d == '?' || d == c; });
                       });
  };
  const std::set<std::string> shown(host.captions.begin() + 1, host.captions.end());
  EXPECT_EQ(shown,
            (std::set<std::string>{"Kelvane - Searching...", "Kelvane - ab_auto.sav",
                                   "Kelvane - Turn 120 skipped", "Kelvane - Executing...",
                                   "Kelvane - he_auto.hot", "Kelvane - Turn 122 not started"}));
  for (const std::string& caption : shown) EXPECT_TRUE(named(caption)) << caption;
}

}  // namespace
}  // namespace kelvane
