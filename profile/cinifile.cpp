// cInifile: profile file access through the platform's two profile functions, and the
// window placement kept in a profile section.
#include "profile/cinifile.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "host/runtime/number_conversion.h"
#include "host/runtime/rounding.h"
#include "host/runtime/run_time_error.h"

namespace kelvane {
namespace {

// A value's buffer holds it and its NUL; a cut name list is followed by two NULs.
constexpr uint32_t kValueBufferSize = kLongestValue + 1;
constexpr uint32_t kListBufferSize = kLongestNameList + 2;

// The position counter of the NUL removal is a 16-bit integer that also holds the
// position after the NUL, so the first NUL that it cannot handle stands here.
constexpr size_t kFirstOverflowingNul = 32767;

// An unset text is a null pointer to the profile functions.
const char* Argument(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// One read of the profile functions: the first count characters of the buffer.
std::string ReadProfile(ProfileServices& services, const char* section, const char* key,
                        const char* deflt, uint32_t size, const char* file) {
  std::string buffer(size, '\0');
  uint32_t count =
      services.GetPrivateProfileStringA(section, key, deflt, buffer.data(), size, file);
  buffer.resize(count < size ? count : size);
  return buffer;
}

// Adds the names of a name list, each ended by a NUL; the characters after the last NUL,
// the cut last name of a list that did not fit, make no name.
void AddNames(const std::string& list, bool keep_empty, std::vector<std::string>& names,
              int32_t& count) {
  size_t start = 0;
  for (size_t pos = list.find('\0'); pos != std::string::npos; pos = list.find('\0', start)) {
    if (keep_empty || pos > start) {
      names.push_back(list.substr(start, pos - start));
      ++count;
    }
    start = pos + 1;
  }
}

// The text without its NUL characters. Raises "Overflow" when a NUL stands at position
// 32,767 or later of the text that the removal of the earlier NULs has left.
std::string WithoutNuls(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\0') {
      result.push_back(c);
    } else if (result.size() + 1 >= kFirstOverflowingNul) {
      throw RunTimeError(kOverflow);
    }
  }
  return result;
}

// The nearest 32-bit integer, an exact half to the even neighbour. Raises "Overflow"
// outside the range, as the run time's conversion does.
int32_t RoundToInteger32(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) throw RunTimeError(kOverflow);
  return static_cast<int32_t>(rounded);
}

// 32-bit arithmetic that raises "Overflow" where the run time's would.
int32_t Checked(int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) throw RunTimeError(kOverflow);
  return static_cast<int32_t>(value);
}
int32_t Add(int32_t a, int32_t b) { return Checked(int64_t{a} + b); }
int32_t Subtract(int32_t a, int32_t b) { return Checked(int64_t{a} - b); }
int32_t Multiply(int32_t a, int32_t b) { return Checked(int64_t{a} * b); }

// A number of twips as the run time writes it: a whole number without a decimal point,
// any other with the user's decimal separator, so that CLngDefault reads it back.
std::string NumberText(double value, const NumberFormat& format) {
  if (std::trunc(value) == value && std::fabs(value) < 9.0e15) {
    return std::to_string(static_cast<int64_t>(value));
  }
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) throw RunTimeError(kOverflow);
  std::string text(buffer, end);
  size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, format.decimal);
  return text;
}

// Pulls a far edge inside the screen, a margin from its end: the window moves back, but
// not past the margin at the start, and what still sticks out is cut off its length.
void KeepFarEdgeInside(int32_t& edge, int32_t& length, int32_t screen, int32_t margin) {
  int32_t limit = Subtract(screen, margin);
  if (Add(edge, length) > limit) {
    edge = Subtract(limit, length);
    if (edge < margin) edge = margin;
    if (Add(edge, length) > limit) length = Subtract(limit, edge);
  }
}

}  // namespace

// Gives Key, and Default when asked, back their values on every way out of a method.
class cInifile::KeptTexts {
 public:
  KeptTexts(cInifile& owner, bool with_default)
      : owner_(owner), key_(owner.key_), with_default_(with_default), default_(owner.default_) {}
  ~KeptTexts() {
    owner_.key_ = std::move(key_);
    if (with_default_) owner_.default_ = std::move(default_);
  }
  KeptTexts(const KeptTexts&) = delete;
  KeptTexts& operator=(const KeptTexts&) = delete;

 private:
  cInifile& owner_;
  std::optional<std::string> key_;
  bool with_default_;
  std::optional<std::string> default_;
};

int32_t cInifile::LastReturnCode() const { return last_return_code_; }

bool cInifile::Success() const { return last_return_code_ != 0; }

std::string cInifile::Default() const { return default_.value_or(std::string()); }
void cInifile::Default(const std::string& sDefault) { default_ = sDefault; }

std::string cInifile::Path() const { return path_.value_or(std::string()); }
void cInifile::Path(const std::string& sPath) { path_ = sPath; }

std::string cInifile::Key() const { return key_.value_or(std::string()); }
void cInifile::Key(const std::string& sKey) { key_ = sKey; }

std::string cInifile::Section() const { return section_.value_or(std::string()); }
void cInifile::Section(const std::string& sSection) { section_ = sSection; }

std::string cInifile::Value() const {
  return ReadProfile(*services_, Argument(section_), Argument(key_), Argument(default_),
                     kValueBufferSize, Argument(path_));
}

void cInifile::Value(const std::string& sValue) {
  std::string text = WithoutNuls(sValue);
  last_return_code_ = services_->WritePrivateProfileStringA(Argument(section_), Argument(key_),
                                                            text.c_str(), Argument(path_));
}

void cInifile::DeleteKey() {
  last_return_code_ = services_->WritePrivateProfileStringA(Argument(section_), Argument(key_),
                                                            nullptr, Argument(path_));
}

void cInifile::DeleteSection() {
  last_return_code_ =
      services_->WritePrivateProfileStringA(Argument(section_), nullptr, nullptr, Argument(path_));
}

std::string cInifile::INISection() const {
  return ReadProfile(*services_, Argument(section_), nullptr, Argument(default_), kListBufferSize,
                     Argument(path_));
}

void cInifile::INISection(const std::string& sSection) {
  last_return_code_ = services_->WritePrivateProfileStringA(Argument(section_), nullptr,
                                                            sSection.c_str(), Argument(path_));
}

std::string cInifile::Sections() const {
  return ReadProfile(*services_, nullptr, nullptr, Argument(default_), kListBufferSize,
                     Argument(path_));
}

void cInifile::EnumerateCurrentSection(std::vector<std::string>& sKey, int32_t& iCount) const {
  iCount = 0;
  sKey.clear();
  AddNames(INISection(), true, sKey, iCount);
}

void cInifile::EnumerateAllSections(std::vector<std::string>& sSections, int32_t& iCount) const {
  iCount = 0;
  sSections.clear();
  AddNames(Sections(), false, sSections, iCount);
}

void cInifile::SaveFormPosition(PlacedWindow* frmThis) {
  KeptTexts kept(*this, false);
  try {
    if (frmThis == nullptr) throw RunTimeError(kInvalidProcedureCall);  // no window
    if (frmThis->WindowState() == kMinimized) return;
    Key("Maximised");
    Value(frmThis->WindowState() == kMaximized ? "1" : "0");
    if (frmThis->WindowState() != kMaximized) {
      // The user's format is read once for the four entries: each reading makes a locale.
      const NumberFormat format = services_->UserNumberFormat();
      Key("Left");
      Value(NumberText(frmThis->Left(), format));
      Key("Top");
      Value(NumberText(frmThis->Top(), format));
      Key("Width");
      Value(NumberText(frmThis->Width(), format));
      Key("Height");
      Value(NumberText(frmThis->Height(), format));
    }
  } catch (const RunTimeError&) {
    last_return_code_ = 0;
  }
}

void cInifile::LoadFormPosition(PlacedWindow* frmThis, int32_t lMinWidth, int32_t lMinHeight) {
  KeptTexts kept(*this, true);
  try {
    if (frmThis == nullptr) throw RunTimeError(kInvalidProcedureCall);  // no window
    // A missing entry reads as "FAIL", which no conversion accepts, so the window's own
    // value stands in for it.
    Default("FAIL");
    Key("Left");
    int32_t left = CLngDefault(Value(), RoundToInteger32(frmThis->Left()));
    Key("Top");
    int32_t top = CLngDefault(Value(), RoundToInteger32(frmThis->Top()));
    Key("Width");
    int32_t width = CLngDefault(Value(), RoundToInteger32(frmThis->Width()));
    if (width < lMinWidth) width = lMinWidth;
    Key("Height");
    int32_t height = CLngDefault(Value(), RoundToInteger32(frmThis->Height()));
    if (height < lMinHeight) height = lMinHeight;

    ScreenMetrics screen = frmThis->Screen();
    int32_t margin_x = Multiply(4, screen.twips_per_pixel_x);
    int32_t margin_y = Multiply(4, screen.twips_per_pixel_y);
    if (left < margin_x) left = margin_x;
    if (top < margin_y) top = margin_y;
    KeepFarEdgeInside(left, width, screen.width_twips, margin_x);
    KeepFarEdgeInside(top, height, screen.height_twips, margin_y);

    // A screen too small for the minimum size leaves the window where it is.
    if (width >= lMinWidth && height >= lMinHeight) frmThis->Move(left, top, width, height);

    Key("Maximised");
    if (CLngDefault(Value(), 0) != 0) frmThis->SetWindowState(kMaximized);
  } catch (const RunTimeError&) {
    last_return_code_ = 0;
  }
}

int32_t cInifile::CLngDefault(std::string sString, int32_t lDefault) const {
  try {
    return TextToInteger32(sString, services_->UserNumberFormat());
  } catch (const RunTimeError&) {
    return lDefault;
  }
}

}  // namespace kelvane
