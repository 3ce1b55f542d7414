// The X11 message box's text: UTF-8 drawn as its characters, whatever the locale, in a font that
// has them, and what stands in for a character that no font of the server has.
// clang-format off
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/posix/posix_desktop.h"
#include "host/posix/x11_text.h"
#include "tests/support/wait_until.h"

namespace kelvane {
namespace {

// A picture of black and white pixels, row by row.
using Bits = std::vector<std::vector<bool>>;

Bits BlackPixels(Display* display, Drawable drawable, int width, int height) {
  Bits bits(static_cast<size_t>(height), std::vector<bool>(static_cast<size_t>(width)));
  XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  const unsigned long black = BlackPixel(display, DefaultScreen(display));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bits[y][x] = XGetPixel(image, x, y) == black;
  }
  XDestroyImage(image);
  return bits;
}

bool HoldsAt(const Bits& picture, const Bits& part, size_t left, size_t top) {
  for (size_t y = 0; y < part.size(); ++y) {
    for (size_t x = 0; x < part[y].size(); ++x) {
      if (picture[top + y][left + x] != part[y][x]) return false;
    }
  }
  return true;
}

bool Holds(const Bits& picture, const Bits& part) {
  if (picture.empty() || part.empty() || part.size() > picture.size() ||
      part[0].size() > picture[0].size()) {
    return false;
  }
  for (size_t top = 0; top + part.size() <= picture.size(); ++top) {
    for (size_t left = 0; left + part[0].size() <= picture[0].size(); ++left) {
      if (HoldsAt(picture, part, left, top)) return true;
    }
  }
  return false;
}

// A line drawn black on white in a font, from its characters' codes as this test spells
// them: what a box that draws the line right shows.
Bits LineAsDrawn(Display* display, XFontStruct* font, const std::u16string& characters) {
  std::vector<XChar2b> glyphs;
  for (const char16_t c : characters) {
    glyphs.push_back({static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c & 0xFF)});
  }
  const int count = static_cast<int>(glyphs.size());
  const int width = XTextWidth16(font, glyphs.data(), count);
  const int height = font->ascent + font->descent;
  const int screen = DefaultScreen(display);
  const Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen),
                                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      static_cast<unsigned>(DefaultDepth(display, screen)));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, WhitePixel(display, screen));
  XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XSetForeground(display, gc, BlackPixel(display, screen));
  XSetFont(display, gc, font->fid);
  XDrawString16(display, pixmap, gc, 0, font->ascent, glyphs.data(), count);
  Bits bits = BlackPixels(display, pixmap, width, height);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  return bits;
}

Window FindByName(Display* display, Window window, const std::string& name) {
  char* window_name = nullptr;
  if (XFetchName(display, window, &window_name) && window_name) {
    const bool match = name == window_name;
    XFree(window_name);
    if (match) return window;
  }
  Window root = None, parent = None, *children = nullptr;
  unsigned count = 0;
  Window found = None;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == None; ++i) {
      found = FindByName(display, children[i], name);
    }
    if (children) XFree(children);
  }
  return found;
}

void AskToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(X11MessageBoxText, AFolderOutsideAsciiIsDrawnAsItsLetters) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
  std::unique_ptr<PosixDesktop> desktop = OpenX11Desktop();
  ASSERT_NE(desktop, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string title = "Kelvane Text Test";
  const std::string text =
      "Run-time error '457':\n\nIn /games/Civ II \u2013 Gr\u00f6\u00dfe Spiel/kelvane.ini, line 3.";
  const std::u16string folder_line = u"In /games/Civ II \u2013 Gr\u00f6\u00dfe Spiel/kelvane.ini";

  // The box's font has every letter of the folder (the server here has Terminus, a player's
  // the base fonts' misc-fixed): none is drawn as a stand-in.
  XFontStruct* font = LoadFontForText(display, text + "OK");
  ASSERT_NE(font, nullptr);
  for (const char16_t c : folder_line) EXPECT_TRUE(FontHasCharacter(*font, c)) << int{c};
  const Bits line = LineAsDrawn(display, font, folder_line);
  XFreeFont(display, font);

  // A helper looks for the line in the box as the user sees it, then closes the box.
  const pid_t helper = fork();
  if (helper == 0) {
    Display* own = XOpenDisplay(nullptr);
    if (own == nullptr) _exit(3);
    Window box = None;
    const bool found = WaitUntil([&] {
      if (box == None) box = FindByName(own, DefaultRootWindow(own), title);
      XWindowAttributes attributes{};
      if (box == None || !XGetWindowAttributes(own, box, &attributes) ||
          attributes.map_state != IsViewable) {
        return false;
      }
      return Holds(BlackPixels(own, box, attributes.width, attributes.height), line);
    });
    if (box != None) AskToClose(own, box);
    XCloseDisplay(own);
    _exit(found ? 0 : box == None ? 2 : 1);
  }
  alarm(2 * kOutcomeSeconds);  // a box that never closes fails the test instead of hanging it
  desktop->MessageBox(text, title, MessageStyle::kCritical);
  alarm(0);
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "no box was found";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the box does not show the folder's line as its letters";
  XCloseDisplay(display);
}

// A font of Latin-1 alone, as "fixed" is on a server without the base fonts' others.
XFontStruct LatinOneFont() {
  XFontStruct font{};
  font.min_byte1 = font.max_byte1 = 0;
  font.min_char_or_byte2 = 0x20;
  font.max_char_or_byte2 = 0xFF;
  return font;
}

std::u16string Codes(const std::vector<XChar2b>& glyphs) {
  std::u16string codes;
  for (const XChar2b& glyph : glyphs)
    codes += static_cast<char16_t>(glyph.byte1 << 8 | glyph.byte2);
  return codes;
}

TEST(X11MessageBoxText, ACharacterThatTheFontLacksIsDrawnAsItsNearestPlainOne) {
  const XFontStruct font = LatinOneFont();
  const struct {
    std::string utf8;
    std::u16string drawn;
  } cases[] = {
      {"Gr\u00f6\u00dfe", u"Gr\u00f6\u00dfe"},  // Latin-1: as it is
      {"Civ II \u2013 War", u"Civ II - War"},   // a dash
      {"\u201cQuoted\u201d \u2018so\u2019", u"\"Quoted\" 'so'"},
      {"Wait\u2026", u"Wait..."},
      {"\u65e5_auto.sav", u"?_auto.sav"},     // a letter that the font lacks
      {"\xff\xfe_auto.sav", u"??_auto.sav"},  // bytes that are no UTF-8
      {"\xf0\x9f\x8e\xb2!", u"?!"},           // beyond 16 bits
      {"\xc3", u"?"},                         // a sequence cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(FontGlyphs(font, c.utf8)), c.drawn) << c.utf8;
  }
}

}  // namespace
}  // namespace kelvane
