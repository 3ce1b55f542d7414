// Fuzz target: a profile edit changes what it names and nothing else, for any file bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/profile_model.h"
#include "profile/text/profile_text.h"

namespace kelvane::fuzz {
namespace {

// Flag bits of the input: the edit (low bits, modulo 3), and whether the section and the
// key are taken from the file (by the two size bytes as indexes), upper-cased or padded.
constexpr uint8_t kTakeSection = 4;
constexpr uint8_t kTakeKey = 8;
constexpr uint8_t kUpperCase = 16;
constexpr uint8_t kPadSpaces = 32;

bool HasBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A section name that reads back as itself once written as a header line.
bool CleanSection(std::string_view name) {
  return !HasBreak(name) && name.find(']') == std::string_view::npos && TrimBlanks(name) == name;
}

// A key name that reads back as itself once written as "key=value".
bool CleanKey(std::string_view name) {
  return !HasBreak(name) && name.find('=') == std::string_view::npos && TrimBlanks(name) == name &&
         !name.starts_with(';') && !name.starts_with('[');
}

std::string Dressed(std::string name, uint8_t flags) {
  if (flags & kUpperCase) {
    for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return flags & kPadSpaces ? "  " + name + " " : name;
}

// A line of text and the break that ends it ("\r\n", "\r", "\n", or none at the end).
struct Line {
  std::string_view content;
  std::string_view end;
  std::string Whole() const { return std::string(content) + std::string(end); }
};

std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    size_t stop = 0;
    while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') ++stop;
    size_t length = stop < text.size() ? 1 : 0;
    if (text.substr(stop, 2) == "\r\n") length = 2;
    lines.push_back({text.substr(0, stop), text.substr(stop, length)});
    text.remove_prefix(stop + length);
  }
  return lines;
}

std::optional<std::string> HeaderName(std::string_view content) {
  content = TrimBlanks(content);
  if (!content.starts_with('[')) return std::nullopt;
  content.remove_prefix(1);
  return ReadName(content.substr(0, content.find(']')));
}

std::optional<std::string> EntryKey(std::string_view content) {
  content = TrimBlanks(content);
  if (content.empty() || content[0] == '[' || content[0] == ';') return std::nullopt;
  const size_t equals = content.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return ReadName(content.substr(0, equals));
}

// The edit made line by line on the file's text, as the edits promise: only the lines
// concerned change, written lines end in CR LF. op 0 sets, 1 deletes a key, 2 a section.
std::string EditedText(std::string_view text, bool utf16, int op, std::string_view section,
                       std::string_view key, std::string_view value) {
  const std::vector<Line> lines = Lines(text);
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
    if (const auto name = HeaderName(lines[i].content); name && SameName(*name, section))
      header = i;
  }
  if (header == lines.size()) {
    if (op != 0) return std::string(text);
    std::string out(text);
    if ((!out.empty() || utf16) && (out.empty() || (out.back() != '\r' && out.back() != '\n'))) {
      out += "\r\n";
    }
    return out + "[" + std::string(section) + "]\r\n" + std::string(key) + "=" +
           std::string(value) + "\r\n";
  }
  size_t end = header + 1;
  while (end < lines.size() && !HeaderName(lines[end].content)) ++end;
  const size_t none = lines.size();
  size_t entry = none;
  size_t last = header;
  for (size_t i = header + 1; i < end; ++i) {
    const auto name = EntryKey(lines[i].content);
    if (name) last = i;
    if (name && entry == none && SameName(*name, key)) entry = i;
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (op == 2 && i >= header && i < end) {
      if (i > header && TrimBlanks(line.content).starts_with(';')) out += line.Whole();
    } else if (op == 1 && i == entry) {
      // dropped
    } else if (op == 0 && i == entry) {
      const size_t equals = line.content.find('=');
      // The value compared is the one read back before its quotes go: cut at a NUL.
      if (CutAtNul(TrimBlanks(line.content.substr(equals + 1))) == value) return std::string(text);
      out += std::string(line.content.substr(0, equals + 1)) + std::string(value);
      out += line.end.empty() ? "\r\n" : std::string(line.end);
    } else {
      out += line.Whole();
    }
    if (op == 0 && entry == none && i == last) {
      if (line.end.empty()) out += "\r\n";
      out += std::string(key) + "=" + std::string(value) + "\r\n";
    }
  }
  return out;
}

}  // namespace
}  // namespace kelvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane::fuzz;
  Call call = SplitInput(data, size);
  const Model before = ReadModel(call.file);
  if ((call.flags & kTakeSection) && !before.empty()) {
    const Section& taken = before[(call.size & 0xFF) % before.size()];
    call.section = Dressed(taken.name, call.flags);
    if ((call.flags & kTakeKey) && !taken.entries.empty()) {
      call.key = Dressed(taken.entries[(call.size >> 8) % taken.entries.size()].key, call.flags);
    }
  }
  const std::string section(TrimSpaces(call.section));
  const std::string key(TrimSpaces(call.key));
  const int op = call.flags % 3;

  std::string after;
  if (op == 0) {
    after = kelvane::SetProfileValue(call.file, call.section, call.key, call.text);
  } else if (op == 1) {
    after = kelvane::DeleteProfileKey(call.file, call.section, call.key);
  } else {
    after = kelvane::DeleteProfileSection(call.file, call.section);
  }

  // The bytes, line by line; for a UTF-16 file the text they hold, when the names and the
  // value are text that UTF-16 carries unchanged.
  const bool utf16 = call.file.starts_with("\xFF\xFE");
  if (!utf16) {
    FUZZ_CHECK(after == EditedText(call.file, false, op, section, key, call.text));
  } else if (IsStrictUtf8(section) && IsStrictUtf8(key) && IsStrictUtf8(call.text)) {
    FUZZ_CHECK(after.starts_with("\xFF\xFE") && after.size() % 2 == call.file.size() % 2);
    FUZZ_CHECK(after.size() % 2 == 0 || after.back() == call.file.back());
    FUZZ_CHECK(FileText(after) ==
               EditedText(FileText(call.file), true, op, section, key, call.text));
  }

  // What the file must read as afterwards: the model with the same edit made.
  Model expected = before;
  auto found = std::find_if(expected.begin(), expected.end(),
                            [&](const Section& s) { return SameName(s.name, section); });
  auto entry = found == expected.end()
                   ? std::vector<Entry>::iterator()
                   : std::find_if(found->entries.begin(), found->entries.end(),
                                  [&](const Entry& e) { return SameName(e.key, key); });
  const bool has_entry = found != expected.end() && entry != found->entries.end();
  if (op == 0) {
    // Names and values that do not read back as written (a line break, a ']' in a section
    // name, text that UTF-16 can't carry) are checked byte for byte above, not here.
    if (!CleanSection(section) || !CleanKey(key) || HasBreak(call.text) ||
        (utf16 && !(IsStrictUtf8(section) && IsStrictUtf8(key) && IsStrictUtf8(call.text)))) {
      return 0;
    }
    if (found == expected.end()) {
      expected.push_back({section, {{key, ReadBack(call.text)}}});
    } else if (has_entry) {
      entry->value = ReadBack(call.text);
    } else {
      found->entries.push_back({key, ReadBack(call.text)});
    }
  } else if (op == 1) {
    if (!has_entry) FUZZ_CHECK(after == call.file);  // nothing to delete changes no byte
    if (has_entry) found->entries.erase(entry);
  } else {
    if (found == expected.end()) FUZZ_CHECK(after == call.file);
    if (found != expected.end()) expected.erase(found);
  }
  FUZZ_CHECK(ReadModel(after) == expected);
  FUZZ_CHECK(CommentLines(after) == CommentLines(call.file));
  // The text layer reads the edited file as the model does.
  FUZZ_CHECK(kelvane::ProfileValue(after, call.section, call.key) ==
             ModelValue(expected, call.section, call.key));
  FUZZ_CHECK(kelvane::ProfileKeyNames(after, call.section) ==
             ModelKeyNames(expected, call.section));
  return 0;
}
