// The keyed collection.
#include "host/runtime/dictionary.h"

#include "host/runtime/run_time_error.h"

namespace kelvane {

void Dictionary::Add(int16_t key, const std::string& item) {
  if (!items_.emplace(key, item).second) throw RunTimeError(kKeyAlreadyInCollection);
}

bool Dictionary::Exists(int16_t key) const { return items_.count(key) != 0; }

std::string Dictionary::Item(int16_t key) const {
  auto found = items_.find(key);
  return found == items_.end() ? std::string() : found->second;
}

int32_t Dictionary::Count() const { return static_cast<int32_t>(items_.size()); }

}  // namespace kelvane
