// The turn reader: layouts picked by the version word, words read as stored, short saves.
#include <gtest/gtest.h>

#include "host/runtime/run_time_error.h"
#include "monitor/saved_game.h"
#include "tests/support/fake_host.h"

namespace kelvane {
namespace {

// A save of the given length with chosen bytes at chosen offsets, the rest 0x5a.
std::string Bytes(size_t length, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::string bytes(length, '\x5a');
  for (auto [offset, value] : set) bytes[offset] = static_cast<char>(value);
  return bytes;
}

TEST(ReadSavedTurn, PicksTheLayoutByVersionAndReturnsTheTurnAsStored) {
  const struct {
    const char* what;
    std::string bytes;
    int16_t turn;
  } cases[] = {
      {"version 48 reads offset 28", Bytes(700, {{10, 0x30}, {11, 0}, {28, 0x78}, {29, 0}}), 120},
      {"version 49 reads offset 668",
       Bytes(700, {{10, 0x31}, {11, 0}, {28, 0x01}, {29, 0}, {668, 0x78}, {669, 0}}), 120},
      {"version 0x3100 is far above 49", Bytes(700, {{10, 0}, {11, 0x31}, {668, 0x2c}, {669, 1}}),
       300},
      {"version -1 is below 49", Bytes(30, {{10, 0xff}, {11, 0xff}, {28, 0x2c}, {29, 0x01}}), 300},
      {"turn -1", Bytes(30, {{10, 0x2f}, {11, 0}, {28, 0xff}, {29, 0xff}}), -1},
      {"version 0 picks offset 28", Bytes(30, {{10, 0}, {11, 0}, {28, 7}, {29, 0}}), 7},
  };
  for (const auto& c : cases) {
    FakeHost host("/nowhere");
    host.Write("ab_auto.sav", c.bytes);
    EXPECT_EQ(ReadSavedTurn(host, "ab_auto.sav"), c.turn) << c.what;
    EXPECT_EQ(ReadSavedTurn(host, "ab_auto.sav"), c.turn) << c.what << ", read again";
  }
}

TEST(ReadSavedTurn, ASaveTooShortForItsWordsIsInputPastEndOfFile) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty, as just truncated", ""},
      {"ends inside the version word", Bytes(11, {})},
      {"old layout ending inside the turn word", Bytes(29, {{10, 0x30}, {11, 0}})},
      {"new layout shorter than offset 670", Bytes(669, {{10, 0x31}, {11, 0}})},
  };
  for (const auto& c : cases) {
    FakeHost host("/nowhere");
    host.Write("ab_auto.sav", c.bytes);
    try {
      ReadSavedTurn(host, "ab_auto.sav");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), kInputPastEndOfFile) << c.what;
    }
  }
}

TEST(ReadSavedTurn, AMissingSaveRaisesAndTheNextReadWorks) {
  FakeHost host("/nowhere");
  try {
    ReadSavedTurn(host, "ab_auto.sav");
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), kFileNotFound);
  }
  host.Write("ab_auto.sav", SaveBytes(48, 12));
  EXPECT_EQ(ReadSavedTurn(host, "ab_auto.sav"), 12);
}

TEST(BeginsAsSavedGame, OnlyTheEightBytesCivilizeMarkASavedGame) {
  const struct {
    const char* what;
    std::string bytes;
    bool save;
  } cases[] = {
      {"a save", SaveBytes(49, 120), true},
      {"the mark alone", "CIVILIZE", true},
      {"text", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"the mark in lower case", "civilize and more", false},
      {"the last byte differs", "CIVILIZe and more", false},
      {"the first byte differs", "DIVILIZE and more", false},
      {"a differing word before the end", "CIVxL", false},
  };
  for (const auto& c : cases) {
    FakeHost host("/nowhere");
    host.Write("file", c.bytes);
    EXPECT_EQ(BeginsAsSavedGame(host, "file"), c.save) << c.what;
  }
}

TEST(BeginsAsSavedGame, AFileThatEndsBeforeItDiffersIsInputPastEndAndAMissingOneNotFound) {
  const struct {
    const char* what;
    const char* name;
    int32_t error;
  } cases[] = {
      {"empty, as just truncated", "empty", kInputPastEndOfFile},
      {"the mark cut short", "cut", kInputPastEndOfFile},
      {"no such file", "missing", kFileNotFound},
  };
  FakeHost host("/nowhere");
  host.Write("empty", "");
  host.Write("cut", "CIVILIZ");
  for (const auto& c : cases) {
    try {
      BeginsAsSavedGame(host, c.name);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvane
