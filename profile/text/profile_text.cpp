// Profile text: the lines of a profile file, found, listed and edited where they stand.
#include "profile/text/profile_text.h"

#include <cstdint>
#include <cstring>

#include "host/runtime/ascii.h"
#include "profile/text/profile_encoding.h"

namespace kelvane {
namespace {

// Ctrl-Z counts too: old DOS editors ended a text file with it.
bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}
bool IsBreak(char c) { return c == '\r' || c == '\n'; }
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names and values leave the profile functions as C strings, so a NUL byte ends them; the
// blanks around them were trimmed from the whole text first.
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

// The names a caller passes lose spaces only; a tab or line break stays and then matches
// nothing in the file, as on Windows.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

enum class LineKind { kBlank, kComment, kHeader, kEntry, kOther };

struct Line {
  size_t begin = 0;  // first byte
  size_t end = 0;    // the line break, or the end of the text
  size_t next = 0;   // first byte after the line break
  LineKind kind = LineKind::kBlank;
  std::string_view name;   // a header's section name, an entry's key
  size_t value_begin = 0;  // an entry's first byte after '='
  std::string_view value;  // an entry's value without surrounding blanks
};

void Classify(std::string_view body, Line& line) {
  const std::string_view content = body.substr(line.begin, line.end - line.begin);
  size_t first = 0;
  while (first < content.size() && IsProfileBlank(content[first])) ++first;
  if (first == content.size()) {
    line.kind = LineKind::kBlank;
  } else if (content[first] == '[') {
    line.kind = LineKind::kHeader;
    const std::string_view rest = content.substr(first + 1);
    line.name = UpToNul(TrimBlanks(rest.substr(0, rest.find(']'))));
  } else if (content[first] == ';') {
    line.kind = LineKind::kComment;
  } else if (const size_t equals = content.find('='); equals != std::string_view::npos) {
    line.kind = LineKind::kEntry;
    line.name = UpToNul(TrimBlanks(content.substr(0, equals)));
    line.value_begin = line.begin + equals + 1;
    line.value = UpToNul(TrimBlanks(content.substr(equals + 1)));
  } else {
    line.kind = LineKind::kOther;
  }
}

// Reads the line that begins at pos.
Line ReadLine(std::string_view body, size_t pos) {
  Line line;
  line.begin = pos;
  line.end = pos;
  while (line.end < body.size() && !IsBreak(body[line.end])) ++line.end;
  line.next = line.end;
  if (line.next < body.size()) {
    const bool crlf =
        body[line.next] == '\r' && line.next + 1 < body.size() && body[line.next + 1] == '\n';
    line.next += crlf ? 2 : 1;
  }
  Classify(body, line);
  return line;
}

std::vector<Line> SplitLines(std::string_view body) {
  std::vector<Line> lines;
  for (size_t pos = 0; pos < body.size(); pos = lines.back().next) {
    lines.push_back(ReadLine(body, pos));
  }
  return lines;
}

// The lines of a text one at a time. The reads walk the file with it and stop where they
// find what they look for: start-up reads one value per key, and splitting the whole file
// for each of them made a settings file of 10,000 keys take half a minute to start.
class LineWalk {
 public:
  explicit LineWalk(std::string_view body) : body_(body) {}
  // The next line, or nothing at the end of the text.
  std::optional<Line> Next() {
    if (pos_ >= body_.size()) return std::nullopt;
    const Line line = ReadLine(body_, pos_);
    pos_ = line.next;
    return line;
  }

 private:
  std::string_view body_;
  size_t pos_ = 0;
};

// Walks past the header of the first section of a name; false when there is none.
bool WalkIntoSection(LineWalk& walk, std::string_view name) {
  name = TrimSpaces(name);
  while (const auto line = walk.Next()) {
    if (line->kind == LineKind::kHeader && EqualsIgnoringCase(line->name, name)) return true;
  }
  return false;
}

// The lines of the first section of a name: its header and the lines before the next one.
struct Section {
  size_t header;
  size_t end;
};

std::optional<Section> FindSection(const std::vector<Line>& lines, std::string_view name) {
  name = TrimSpaces(name);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::kHeader || !EqualsIgnoringCase(lines[i].name, name)) continue;
    size_t end = i + 1;
    while (end < lines.size() && lines[end].kind != LineKind::kHeader) ++end;
    return Section{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> FindEntry(const std::vector<Line>& lines, Section section,
                                std::string_view key) {
  key = TrimSpaces(key);
  for (size_t i = section.header + 1; i < section.end; ++i) {
    if (lines[i].kind == LineKind::kEntry && EqualsIgnoringCase(lines[i].name, key)) return i;
  }
  return std::nullopt;
}

// Windows stops a default at its trailing spaces and copies it otherwise as it stands.
std::string_view DefaultText(const char* deflt) {
  std::string_view text = deflt != nullptr ? deflt : "";
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

uint32_t CopyString(std::string_view text, char* buffer, uint32_t size) {
  const size_t count = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<uint32_t>(count);
}

// A list is each name with its NUL and one more NUL. One that does not fit with both
// closing NULs is cut to size - 2 characters and closed with two NULs.
uint32_t CopyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
  std::string list;
  for (const std::string& name : names) list.append(name).push_back('\0');
  if (list.size() + 2 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<uint32_t>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

}  // namespace

std::optional<std::string> ProfileValue(std::string_view file, std::string_view section,
                                        std::string_view key) {
  std::string decoded;
  LineWalk walk(ReadableProfileText(file, decoded));
  if (!WalkIntoSection(walk, section)) return std::nullopt;
  key = TrimSpaces(key);
  while (const auto line = walk.Next()) {
    if (line->kind == LineKind::kHeader) break;
    if (line->kind == LineKind::kEntry && EqualsIgnoringCase(line->name, key)) {
      return std::string(WithoutOuterQuotes(line->value));
    }
  }
  return std::nullopt;
}

std::vector<std::string> ProfileKeyNames(std::string_view file, std::string_view section) {
  std::string decoded;
  LineWalk walk(ReadableProfileText(file, decoded));
  std::vector<std::string> names;
  if (!WalkIntoSection(walk, section)) return names;
  while (const auto line = walk.Next()) {
    if (line->kind == LineKind::kHeader) break;
    if (line->kind == LineKind::kEntry) names.emplace_back(line->name);
  }
  return names;
}

std::vector<std::string> ProfileSectionNames(std::string_view file) {
  const ProfileText text = DecodeProfileText(file);
  std::vector<std::string> names;
  for (const Line& line : SplitLines(text.body)) {
    if (line.kind == LineKind::kHeader) names.emplace_back(line.name);
  }
  return names;
}

std::vector<ProfileLine> ProfileLines(std::string_view file) {
  std::string decoded;
  const std::string_view body = ReadableProfileText(file, decoded);
  std::vector<ProfileLine> lines;
  LineWalk walk(body);
  while (const auto line = walk.Next()) {
    ProfileLine out;
    out.number = static_cast<int32_t>(lines.size() + 1);
    out.name = std::string(line->name);
    switch (line->kind) {
      case LineKind::kBlank:
        out.kind = ProfileLine::Kind::kBlank;
        break;
      case LineKind::kComment:
        out.kind = ProfileLine::Kind::kComment;
        break;
      case LineKind::kHeader:
        out.kind = ProfileLine::Kind::kHeader;
        break;
      case LineKind::kEntry: {
        out.kind = ProfileLine::Kind::kEntry;
        out.value = std::string(line->value);
        const size_t value_start =
            line->value.empty() ? line->end : static_cast<size_t>(line->value.data() - body.data());
        out.value_column = static_cast<int32_t>(value_start - line->begin + 1);
        break;
      }
      case LineKind::kOther:
        out.kind = ProfileLine::Kind::kOther;
        break;
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

std::string SetProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value) {
  ProfileText text = DecodeProfileText(file);
  const std::string_view body = text.body;
  const std::vector<Line> lines = SplitLines(body);
  std::string out;
  const auto found = FindSection(lines, section);
  if (!found) {
    out = body;
    // The byte-order mark of a UTF-16 file counts as content here, as it does on Windows.
    const bool has_content = !out.empty() || text.utf16;
    if (has_content && (out.empty() || !IsBreak(out.back()))) out += "\r\n";
    out.append("[").append(TrimSpaces(section)).append("]\r\n");
    out.append(TrimSpaces(key)).append("=").append(value).append("\r\n");
  } else if (const auto entry = FindEntry(lines, *found, key)) {
    const Line& line = lines[*entry];
    if (line.value == value) return std::string(file);
    out = body.substr(0, line.value_begin);
    out.append(value);
    if (line.next == line.end) out.append("\r\n");  // the last line of the file had no break
    out.append(body.substr(line.end));
  } else {
    size_t anchor = found->header;
    for (size_t i = found->header + 1; i < found->end; ++i) {
      if (lines[i].kind == LineKind::kEntry) anchor = i;
    }
    const Line& line = lines[anchor];
    out = body.substr(0, line.next);
    if (line.next == line.end) out.append("\r\n");
    out.append(TrimSpaces(key)).append("=").append(value).append("\r\n");
    out.append(body.substr(line.next));
  }
  text.body = std::move(out);
  return EncodeProfileText(text);
}

std::string DeleteProfileKey(std::string_view file, std::string_view section,
                             std::string_view key) {
  ProfileText text = DecodeProfileText(file);
  const std::vector<Line> lines = SplitLines(text.body);
  const auto found = FindSection(lines, section);
  const auto entry = found ? FindEntry(lines, *found, key) : std::nullopt;
  if (!entry) return std::string(file);
  const Line& line = lines[*entry];
  text.body.erase(line.begin, line.next - line.begin);
  return EncodeProfileText(text);
}

std::string DeleteProfileSection(std::string_view file, std::string_view section) {
  ProfileText text = DecodeProfileText(file);
  const std::string_view body = text.body;
  const std::vector<Line> lines = SplitLines(body);
  const auto found = FindSection(lines, section);
  if (!found) return std::string(file);
  std::string out(body.substr(0, lines[found->header].begin));
  for (size_t i = found->header + 1; i < found->end; ++i) {
    const Line& line = lines[i];
    if (line.kind == LineKind::kComment)
      out.append(body.substr(line.begin, line.next - line.begin));
  }
  out.append(body.substr(lines[found->end - 1].next));
  text.body = std::move(out);
  return EncodeProfileText(text);
}

uint32_t AnswerProfileRead(std::string_view file, const char* section, const char* key,
                           const char* deflt, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (section == nullptr) return CopyList(ProfileSectionNames(file), buffer, size);
  if (key == nullptr) {
    const std::vector<std::string> names = ProfileKeyNames(file, section);
    // A missing or empty section gives the default as a plain text, as Windows 3.x did.
    if (!names.empty()) return CopyList(names, buffer, size);
    return CopyString(DefaultText(deflt), buffer, size);
  }
  if (const auto value = ProfileValue(file, section, key)) {
    return CopyString(*value, buffer, size);
  }
  return CopyString(DefaultText(deflt), buffer, size);
}

std::string EditProfile(std::string_view file, const char* section, const char* key,
                        const char* text) {
  if (key == nullptr) return DeleteProfileSection(file, section);
  if (text == nullptr) return DeleteProfileKey(file, section, key);
  return SetProfileValue(file, section, key, text);
}

std::string_view WithoutOuterQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace kelvane
