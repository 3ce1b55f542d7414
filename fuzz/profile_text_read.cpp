// Fuzz target: the profile text layer reads any bytes as the naive model of the file does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/profile_model.h"
#include "profile/text/profile_text.h"

namespace kelvane::fuzz {
namespace {

// Asks for one section's key names and for the keys given, as the text layer and as the
// model; both must agree.
void CompareSection(const std::string& file, const Model& model, const std::string& section,
                    const std::vector<std::string>& keys) {
  FUZZ_CHECK(ProfileKeyNames(file, section) == ModelKeyNames(model, section));
  for (const std::string& key : keys) {
    FUZZ_CHECK(ProfileValue(file, section, key) == ModelValue(model, section, key));
  }
}

}  // namespace
}  // namespace kelvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane::fuzz;
  const Call call = SplitInput(data, size);
  const Model model = ReadModel(call.file);
  FUZZ_CHECK(kelvane::ProfileSectionNames(call.file) == ModelSectionNames(model));

  // The names the input gives, then the names the file holds (a few, so that big files stay
  // fast), each also in upper case, as names match with letter case ignored.
  CompareSection(call.file, model, call.section, {call.key, call.text});
  constexpr size_t kMostNames = 16;
  for (size_t s = 0; s < model.size() && s < kMostNames; ++s) {
    std::vector<std::string> keys = {call.key};
    for (size_t k = 0; k < model[s].entries.size() && k < kMostNames; ++k) {
      keys.push_back(model[s].entries[k].key);
      std::string upper = model[s].entries[k].key;
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      keys.push_back(" " + upper + " ");
    }
    CompareSection(call.file, model, model[s].name, keys);
  }
  return 0;
}
