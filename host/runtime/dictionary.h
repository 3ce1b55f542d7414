// The keyed collection that stands in for the platform's Scripting.Dictionary: 16-bit
// integer keys, text items, one entry per key.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvane {

class Dictionary {
 public:
  // Adds an entry. Raises "This key is already associated with an element of this
  // collection" (457) when the key is present; the collection is then unchanged.
  void Add(int16_t key, const std::string& item);
  bool Exists(int16_t key) const;
  // The item of a key; the empty text for a key that is not present.
  std::string Item(int16_t key) const;
  int32_t Count() const;

 private:
  std::map<int16_t, std::string> items_;
};

}  // namespace kelvane
