// Fuzz target: the profile functions on a real file, with the caller's buffer exactly as
// big as the size passed, so that a byte written or read past it is caught.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/profile_model.h"
#include "host/private_profile/private_profile.h"
#include "profile/text/profile_text.h"
#include "tests/support/temp_folder.h"

namespace kelvane::fuzz {
namespace {

// Flag bits of the input: which names are null, and whether a write follows the read.
constexpr uint8_t kNullSection = 1;
constexpr uint8_t kNullKey = 2;
constexpr uint8_t kNullText = 4;
constexpr uint8_t kWrite = 8;
constexpr uint8_t kFill = 0xA5;  // what the buffer holds before the call

// The scratch folder, in memory where there is one; it goes when the target ends.
std::unique_ptr<TempFolder> folder;
std::string path;

void WriteFile(const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile() {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The buffer the read must leave: the text, or the list of names, laid down by the buffer
// rules of the profile functions over a buffer full of kFill.
std::vector<char> ExpectedBuffer(const Call& call, const Model& model, uint32_t& count) {
  std::vector<char> buffer(call.size, static_cast<char>(kFill));
  count = 0;
  if (call.size == 0) return buffer;
  std::vector<std::string> names;
  bool list = false;
  if (call.flags & kNullSection) {
    names = ModelSectionNames(model);
    list = true;
  } else if (call.flags & kNullKey) {
    names = ModelKeyNames(model, call.section);
    list = !names.empty();
  }
  std::string text;
  if (list) {
    for (const std::string& name : names) text.append(name).push_back('\0');
    if (text.size() + 2 > call.size) {
      // Cut: size - 2 characters, then two NULs; a buffer of one byte holds one NUL.
      count = call.size >= 2 ? call.size - 2 : 0;
      std::copy_n(text.begin(), count, buffer.begin());
      buffer[count] = '\0';
      if (call.size >= 2) buffer[count + 1] = '\0';
      return buffer;
    }
    text.push_back('\0');
    count = static_cast<uint32_t>(text.size() - 1);
  } else {
    std::optional<std::string> value;
    if (!(call.flags & kNullKey)) value = ModelValue(model, call.section, call.key);
    if (!value) {
      std::string_view fallback = call.flags & kNullText ? std::string_view() : call.text;
      while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
      value = std::string(fallback);
    }
    count = static_cast<uint32_t>(std::min<size_t>(value->size(), call.size - 1));
    text = value->substr(0, count) + '\0';
  }
  std::copy(text.begin(), text.end(), buffer.begin());
  return buffer;
}

}  // namespace
}  // namespace kelvane::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace kelvane;
  using namespace kelvane::fuzz;
  folder = access("/dev/shm", W_OK) == 0 ? std::make_unique<TempFolder>("fuzz", "/dev/shm")
                                         : std::make_unique<TempFolder>("fuzz");
  path = folder->PathOf("fuzz.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  using namespace kelvane::fuzz;
  const Call call = SplitInput(data, size);
  WriteFile(call.file);
  const Model model = ReadModel(call.file);

  const char* section = call.flags & kNullSection ? nullptr : call.section.c_str();
  const char* key = call.flags & kNullKey ? nullptr : call.key.c_str();
  const char* text = call.flags & kNullText ? nullptr : call.text.c_str();

  // The buffer is exactly size bytes on the heap, so that AddressSanitizer sees any overrun.
  std::unique_ptr<char[]> buffer(new char[call.size]);
  std::fill_n(buffer.get(), call.size, static_cast<char>(kFill));
  const uint32_t count =
      GetPrivateProfileStringA(section, key, text, buffer.get(), call.size, path.c_str());
  uint32_t expected_count = 0;
  const std::vector<char> expected = ExpectedBuffer(call, model, expected_count);
  FUZZ_CHECK(count == expected_count);
  FUZZ_CHECK(call.size == 0 || count < call.size);
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.get()));

  if (call.flags & kWrite) {
    // The write changes the file exactly as the text layer's edit does, or fails without a
    // section and leaves the file alone.
    const int op = (call.flags >> 4) % 3;
    const char* write_key = op == 2 ? nullptr : key != nullptr ? key : "";
    const char* write_text = op == 1 ? nullptr : text != nullptr ? text : "";
    const int32_t done = WritePrivateProfileStringA(section, write_key, write_text, path.c_str());
    std::string after = call.file;
    if (section != nullptr) {
      after = op == 2   ? kelvane::DeleteProfileSection(call.file, section)
              : op == 1 ? kelvane::DeleteProfileKey(call.file, section, write_key)
                        : kelvane::SetProfileValue(call.file, section, write_key, write_text);
    }
    FUZZ_CHECK(done == (section != nullptr ? 1 : 0));
    FUZZ_CHECK(ReadFile() == after);
  }
  return 0;
}
