// cInifile: reads, writes, deletes and lists the entries of INI-style profile files, and
// keeps a window's placement in one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/profile_services.h"
#include "profile/placed_window.h"

namespace kelvane {

// The longest value that a read gives: a longer one is cut to its first 254 characters.
inline constexpr size_t kLongestValue = 254;
// A list of names (each followed by a NUL) too long for a read is cut to this many
// characters, its last name cut and without a NUL.
inline constexpr size_t kLongestNameList = 8190;

// One profile file, a current section, a current key and a default text. Every file
// operation is one call of the platform's profile functions that names the file anew; no
// file stays open. Texts are stored and returned as copies; a text that was never set
// reads as the empty text but reaches the profile functions as a null pointer.
class cInifile {
 public:
  // A profile store over the given services (a test's fake, say); they must outlive it.
  explicit cInifile(ProfileServices& services) : services_(&services) {}

  // The whole 32-bit result of the last change (write or delete); 0 on a new object. Reads
  // never touch it; the placement methods set it to 0 when they fail.
  int32_t LastReturnCode() const;
  // True exactly when LastReturnCode is not 0.
  bool Success() const;

  // What a key read yields when the entry is missing; unset means the empty text.
  std::string Default() const;
  void Default(const std::string& sDefault);
  // The full path of the profile file.
  std::string Path() const;
  void Path(const std::string& sPath);
  // The current key.
  std::string Key() const;
  void Key(const std::string& sKey);
  // The current section.
  std::string Section() const;
  void Section(const std::string& sSection);

  // Read: the value of Key in Section, or Default when the file, section or key is
  // missing; at most kLongestValue characters, a longer value cut to its first ones.
  std::string Value() const;
  // Write: makes the text, with its NUL characters removed, the value of Key in Section;
  // file, section and key are made when missing. The outcome goes to LastReturnCode.
  // Raises "Overflow" (6), writing nothing and leaving LastReturnCode alone, when the
  // first NUL left in the text stands at position 32,767 or later (counted from 1 after
  // the NULs before it are removed).
  void Value(const std::string& sValue);

  // Removes Key, with its value, from Section; the outcome goes to LastReturnCode.
  void DeleteKey();
  // Removes Section with all its keys; the outcome goes to LastReturnCode.
  void DeleteSection();

  // Read: the names of the keys of Section, in file order, each followed by a NUL; the
  // empty text when there are none. A list too long for the read is cut to kLongestNameList
  // characters and ends in its cut last name, without a NUL.
  std::string INISection() const;
  // Write: the platform's write with Section, no key and the text, which removes the
  // section and stores nothing of the text. The outcome goes to LastReturnCode.
  void INISection(const std::string& sSection);

  // The names of the file's sections, in the form of INISection's read.
  std::string Sections() const;

  // Empties sKey, then fills it with the key names of Section in file order, empty names
  // included, and sets iCount to their number. The cut last name of a list that did not
  // fit is left out. Entry i (counting from 1) stands at index i - 1.
  void EnumerateCurrentSection(std::vector<std::string>& sKey, int32_t& iCount) const;
  // The same for the file's section names, of which empty ones are left out.
  void EnumerateAllSections(std::vector<std::string>& sSections, int32_t& iCount) const;

  // Writes the window's placement to Section: nothing for a minimised window; "Maximised"
  // as "1" for a maximised one; otherwise "Maximised" as "0", then "Left", "Top", "Width"
  // and "Height" in twips. Whole numbers are written without a decimal point, others
  // with the user's decimal separator. Key comes back unchanged. Any error (no window, a
  // failing window or write) ends the method quietly with LastReturnCode 0; entries
  // written before it stay.
  void SaveFormPosition(PlacedWindow* frmThis);

  // Reads the placement back from Section and applies it: each missing or unreadable
  // entry keeps the window's own value; the size is kept at least lMinWidth by lMinHeight
  // and the window inside the screen, 4 pixels from each edge. The window is moved only
  // when the size still meets the minimums afterwards; it is maximised when "Maximised"
  // reads as a non-zero integer. Writes nothing. Key and Default come back unchanged on
  // every way out; any error ends the method quietly with LastReturnCode 0.
  void LoadFormPosition(PlacedWindow* frmThis, int32_t lMinWidth = 3000, int32_t lMinHeight = 3000);

  // sString as a 32-bit integer by the user's number format, rounded half to even; lDefault
  // when it is no number or lies outside the range. Raises nothing.
  int32_t CLngDefault(std::string sString, int32_t lDefault = 0) const;

 private:
  // Restores Key, and Default when asked, when a placement method ends.
  class KeptTexts;

  ProfileServices* services_;
  std::optional<std::string> path_;
  std::optional<std::string> key_;
  std::optional<std::string> section_;
  std::optional<std::string> default_;
  int32_t last_return_code_ = 0;
};

}  // namespace kelvane
