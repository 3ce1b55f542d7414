// The profile text engine's list of lines, which the settings check points its findings with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/text/profile_text.h"

namespace kelvane {
namespace {

using Kind = ProfileLine::Kind;

struct Seen {
  Kind kind;
  std::string name;
  std::string value;
  int32_t value_column;
};

std::vector<Seen> Lines(const std::string& file) {
  std::vector<Seen> seen;
  int32_t number = 0;
  for (const ProfileLine& line : ProfileLines(file)) {
    EXPECT_EQ(line.number, ++number);
    seen.push_back(Seen{line.kind, line.name, line.value, line.value_column});
  }
  return seen;
}

bool operator==(const Seen& a, const Seen& b) {
  return a.kind == b.kind && a.name == b.name && a.value == b.value &&
         a.value_column == b.value_column;
}

void PrintTo(const Seen& s, std::ostream* out) {
  *out << static_cast<int>(s.kind) << " [" << s.name << "] [" << s.value << "] " << s.value_column;
}

TEST(ProfileLines, EachLineIsClassifiedAsTheReadsSeeIt) {
  const std::vector<Seen> expected = {
      {Kind::kComment, "", "", 0},       {Kind::kHeader, "Turns", "", 0},
      {Kind::kEntry, "7", "\"a b\"", 6}, {Kind::kBlank, "", "", 0},
      {Kind::kOther, "", "", 0},         {Kind::kEntry, "9", "", 3},
      {Kind::kEntry, "k", "v = w", 3},
  };
  // Line breaks of every kind count alike; blanks around names and values are not theirs.
  EXPECT_EQ(Lines("; note\r\n [ Turns ]x\n 7 = \"a b\" \r\n\t\rjust text\n9=\r\nk=v = w"),
            expected);
}

TEST(ProfileLines, AUtf16FileIsReadAsItsText) {
  std::string file = "\xFF\xFE";
  for (const char c : std::string("[T]\r\nk=v\r\n")) file += std::string{c, '\0'};
  EXPECT_EQ(Lines(file),
            (std::vector<Seen>{{Kind::kHeader, "T", "", 0}, {Kind::kEntry, "k", "v", 3}}));
}

}  // namespace
}  // namespace kelvane
