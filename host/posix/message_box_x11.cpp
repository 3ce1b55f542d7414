// The X11 message box: a modal dialog with an icon, lines of text and an OK button.
#include "host/posix/message_box_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "host/posix/window_x11.h"
#include "host/posix/write_all.h"
#include "host/posix/x11_text.h"

namespace kelvane {
namespace {

// Layout in pixels. For a text 100 pixels wide the width would be 16 + 32 + 14 + 100 + 16 = 178,
// so kMinimumWidth's 220 is used instead.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kIconGap = 14;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 18;
constexpr int kMinimumWidth = 220;

// The text's lines (split at line feeds), each as the font's glyphs.
std::vector<std::vector<XChar2b>> GlyphLines(const XFontStruct& font, const std::string& text) {
  // Each line feed starts a new line. A text ending in a line feed gets an empty last line, and an
  // empty text gives one empty line. On the last line end is npos, and substr clamps the oversized
  // count to the text's end.
  std::vector<std::vector<XChar2b>> lines;
  for (size_t begin = 0;;) {
    const size_t end = text.find('\n', begin);
    lines.push_back(FontGlyphs(font, std::string_view(text).substr(begin, end - begin)));
    if (end == std::string::npos) return lines;
    begin = end + 1;
  }
}

// Pixel width of two-byte glyphs in the given font, as the server's font metrics report it.
int GlyphsWidth(XFontStruct* font, const std::vector<XChar2b>& glyphs) {
  return XTextWidth16(font, glyphs.data(), static_cast<int>(glyphs.size()));
}

void DrawGlyphs(Display* display, Window window, GC gc, int x, int y,
                const std::vector<XChar2b>& glyphs) {
  XDrawString16(display, window, gc, x, y, glyphs.data(), static_cast<int>(glyphs.size()));
}

// Allocates the named colour in the screen's default colormap, and gives the fallback pixel when
// the allocation fails.
unsigned long NamedColor(Display* display, const char* name, unsigned long fallback) {
  XColor color, exact;
  Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  return XAllocNamedColor(display, colormap, name, &color, &exact) ? color.pixel : fallback;
}

// The dialog's colours, allocated once; black and white stand in where the colormap is full.
struct Palette {
  // Every colour is allocated once, when the dialog is made, and none of them is freed here.
  explicit Palette(Display* display)
      : black(BlackPixel(display, DefaultScreen(display))),
        white(WhitePixel(display, DefaultScreen(display))),
        background(NamedColor(display, "#e8e8e8", white)),
        button_face(NamedColor(display, "#f4f4f4", white)),
        button_outline(NamedColor(display, "#3c3c3c", black)),
        warning(NamedColor(display, "#f5c800", white)),
        critical(NamedColor(display, "#d42020", black)) {}
  unsigned long black, white, background, button_face, button_outline, warning, critical;
};

class MessageDialog {
 public:
  MessageDialog(Display* display, XFontStruct* font, const std::string& text, MessageStyle style)
      : display_(display),
        font_(font),
        colors_(display),
        lines_(GlyphLines(*font, text)),
        ok_(FontGlyphs(*font, "OK")),
        style_(style) {
    // Two pixels of space between one line's descent and the next line's ascent.
    line_height_ = font_->ascent + font_->descent + 2;
    int text_width = 0;
    for (const std::vector<XChar2b>& line : lines_) {
      text_width = std::max(text_width, GlyphsWidth(font_, line));
    }
    // A text shorter than the 32-pixel icon is centred against it. With ascent 11 and descent 3,
    // one line is 16 high, so text_top_ = 16 + (32 - 16) / 2 = 24.
    const int text_height = static_cast<int>(lines_.size()) * line_height_;
    const int content_height = std::max(kIconSize, text_height);
    text_top_ = kMargin + (content_height - text_height) / 2;
    width_ = std::max(kMinimumWidth, kMargin + kIconSize + kIconGap + text_width + kMargin);
    // The button is centred across the width and sits 18 pixels below the taller of icon and text.
    // With one short line its top is at 16 + 32 + 18 = 66.
    button_ = {(width_ - kButtonWidth) / 2, kMargin + content_height + kButtonGap, kButtonWidth,
               kButtonHeight};
    // Continuing the example: 66 + 26 + 16 - 4 = 104 pixels high, so the bottom margin is 4 pixels
    // narrower than the others.
    height_ = button_.y + kButtonHeight + kMargin - 4;
  }

  int width() const { return width_; }
  unsigned long background() const { return colors_.background; }
  int height() const { return height_; }

  // Half-open bounds: the pixel just right of or below the face is already outside.
  bool InButton(int x, int y) const {
    return x >= button_.x && x < button_.x + button_.width && y >= button_.y &&
           y < button_.y + button_.height;
  }

  // Redraws the whole window from scratch: background, icon, text, then button. Each text line is
  // drawn at its baseline, ascent pixels below the line's top.
  void Draw(Window window, GC gc) const {
    XClearWindow(display_, window);
    DrawIcon(window, gc);
    XSetForeground(display_, gc, colors_.black);
    XSetFont(display_, gc, font_->fid);
    const int text_x = kMargin + kIconSize + kIconGap;
    for (size_t i = 0; i < lines_.size(); ++i) {
      DrawGlyphs(display_, window, gc, text_x,
                 text_top_ + static_cast<int>(i) * line_height_ + font_->ascent, lines_[i]);
    }
    // The button is the default one: a dark outline around a raised face.
    XSetForeground(display_, gc, colors_.button_face);
    XFillRectangle(display_, window, gc, button_.x, button_.y, kButtonWidth, kButtonHeight);
    XSetForeground(display_, gc, colors_.button_outline);
    // A 2-pixel line drawn one pixel inside the face keeps the outline within the filled
    // rectangle.
    XSetLineAttributes(display_, gc, 2, LineSolid, CapButt, JoinMiter);
    XDrawRectangle(display_, window, gc, button_.x + 1, button_.y + 1, kButtonWidth - 2,
                   kButtonHeight - 2);
    // Width 0 goes back to thin lines for whatever is drawn next with this GC.
    XSetLineAttributes(display_, gc, 0, LineSolid, CapButt, JoinMiter);
    XSetForeground(display_, gc, colors_.black);
    // The label is centred across the button. The baseline at (26 + ascent - descent) / 2 below
    // the top centres the glyphs' height.
    DrawGlyphs(display_, window, gc, button_.x + (kButtonWidth - GlyphsWidth(font_, ok_)) / 2,
               button_.y + (kButtonHeight + font_->ascent - font_->descent) / 2, ok_);
  }

 private:
  struct Rect {
    int x, y, width, height;
  };

  void DrawIcon(Window window, GC gc) const {
    const int x = kMargin, y = kMargin;
    // Only kWarning gets the triangle; every other style gets the red disc.
    if (style_ == MessageStyle::kWarning) {
      // A yellow triangle with an exclamation mark.
      XPoint corners[] = {{static_cast<short>(x + 16), static_cast<short>(y + 1)},
                          {static_cast<short>(x + 31), static_cast<short>(y + 30)},
                          {static_cast<short>(x + 1), static_cast<short>(y + 30)},
                          {static_cast<short>(x + 16), static_cast<short>(y + 1)}};
      XSetForeground(display_, gc, colors_.warning);
      // The fill needs the three corners; the outline below uses all four points so it closes back
      // on the apex.
      XFillPolygon(display_, window, gc, corners, 3, Convex, CoordModeOrigin);
      XSetForeground(display_, gc, colors_.black);
      XDrawLines(display_, window, gc, corners, 4, CoordModeOrigin);
      XFillRectangle(display_, window, gc, x + 14, y + 10, 4, 12);
      XFillRectangle(display_, window, gc, x + 14, y + 24, 4, 4);
    } else {
      // A red disc with a white cross.
      XSetForeground(display_, gc, colors_.critical);
      // X arc angles are in 64ths of a degree, so 360 * 64 is a full circle.
      XFillArc(display_, window, gc, x, y, kIconSize, kIconSize, 0, 360 * 64);
      XSetForeground(display_, gc, colors_.white);
      // Thick lines with round caps for the cross, set back to thin ones after it.
      XSetLineAttributes(display_, gc, 4, LineSolid, CapRound, JoinRound);
      XDrawLine(display_, window, gc, x + 10, y + 10, x + 22, y + 22);
      XDrawLine(display_, window, gc, x + 22, y + 10, x + 10, y + 22);
      XSetLineAttributes(display_, gc, 0, LineSolid, CapButt, JoinMiter);
    }
  }

  Display* display_;
  XFontStruct* font_;
  Palette colors_;
  std::vector<std::vector<XChar2b>> lines_;
  std::vector<XChar2b> ok_;
  MessageStyle style_;
  int line_height_ = 0;
  int text_top_ = 0;
  int width_ = 0;
  int height_ = 0;
  Rect button_{};
};

// Picks the dialog's own events and leaves the others queued.
Bool IsForWindow(Display*, XEvent* event, XPointer window) {
  // The window is passed by address through XPointer and compared with each event's window.
  return event->xany.window == *reinterpret_cast<Window*>(window);
}

bool DismissingKey(XKeyEvent& event) {
  // Index 0 gives the key's unshifted symbol, so a modifier held down does not change which key it
  // is.
  const KeySym key = XLookupKeysym(&event, 0);
  return key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
}

// Makes the dialog's window, centred on the screen, and shows it.
Window OpenDialogWindow(Display* display, const MessageDialog& dialog, const std::string& title) {
  const int screen = DefaultScreen(display);
  const int x = (DisplayWidth(display, screen) - dialog.width()) / 2;
  const int y = (DisplayHeight(display, screen) - dialog.height()) / 2;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = dialog.background();
  // StructureNotifyMask brings the MapNotify on which the dialog takes the focus.
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                          ButtonReleaseMask | StructureNotifyMask;
  const Window window = XCreateWindow(
      display, RootWindow(display, screen), x, y, static_cast<unsigned>(dialog.width()),
      static_cast<unsigned>(dialog.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWBackPixel | CWEventMask, &attributes);
  SetWindowTitle(display, window, title);
  XSizeHints size{};
  // Centre gravity keeps the dialog's centre on the screen's when a frame is put around it.
  size.flags = USPosition | PMinSize | PMaxSize | PWinGravity;
  size.x = x;
  size.y = y;
  size.min_width = size.max_width = dialog.width();
  size.min_height = size.max_height = dialog.height();
  size.win_gravity = CenterGravity;
  XSetWMNormalHints(display, window, &size);
  XWMHints hints{};
  // Asks the window manager to give the dialog the keyboard focus.
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  // With WM_DELETE_WINDOW listed, a close from the frame arrives as a ClientMessage that RunDialog
  // treats as a dismissal.
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_window, 1);
  // EWMH type and state, so window managers that read them treat the window as a modal dialog.
  long type = static_cast<long>(XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False));
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
  long modal = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MODAL", False));
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&modal), 1);
  // Moved and closed, never resized.
  SetMotifHints(display, window, kMotifFuncMove | kMotifFuncClose,
                kMotifDecorBorder | kMotifDecorTitle | kMotifDecorMenu);
  XMapRaised(display, window);
  return window;
}

// Handles the dialog's events until the user dismisses it.
void RunDialog(Display* display, Window window, const MessageDialog& dialog) {
  const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // A GC of its own for the dialog, freed when the loop ends.
  GC gc = XCreateGC(display, window, 0, nullptr);
  bool pressed = false;
  KeySym key_down = NoSymbol;
  for (bool done = false; !done;) {
    XEvent event;
    // Blocks until an event for this window arrives; events for other windows stay queued for
    // their own handlers.
    XIfEvent(display, &event, IsForWindow, reinterpret_cast<XPointer>(&window));
    switch (event.type) {
      case Expose:
        // Only the last of a series of exposures redraws, and Draw repaints everything at once.
        if (event.xexpose.count == 0) dialog.Draw(window, gc);
        break;
      case MapNotify:
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        break;
      // A key closes the box when it is let go, so that its release does not reach the
      // window that gets the focus next.
      case KeyPress:
        // Pressing any other key forgets the one held. For example, Return down, then a down, then
        // Return up does not close the box.
        key_down = DismissingKey(event.xkey) ? XLookupKeysym(&event.xkey, 0) : NoSymbol;
        break;
      case KeyRelease:
        done = key_down != NoSymbol && XLookupKeysym(&event.xkey, 0) == key_down;
        break;
      case ButtonPress:
        // The press must start on the button, and the release must also land on it. Letting go
        // elsewhere cancels.
        pressed =
            event.xbutton.button == Button1 && dialog.InButton(event.xbutton.x, event.xbutton.y);
        break;
      case ButtonRelease:
        done = pressed && event.xbutton.button == Button1 &&
               dialog.InButton(event.xbutton.x, event.xbutton.y);
        pressed = false;
        break;
      case ClientMessage:
        done = event.xclient.message_type == wm_protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == delete_window;
        break;
      default:
        break;
    }
  }
  XFreeGC(display, gc);
}

}  // namespace

void RunX11MessageBox(Display* display, const std::string& text, const std::string& title,
                      MessageStyle style) {
  // The font is chosen for the text and the button's label together, so every glyph drawn here can
  // come from it.
  XFontStruct* font = LoadFontForText(display, text + "OK");
  if (!font) {
    // With no font, the message goes to standard error instead, and the call returns at once.
    WriteAll(STDERR_FILENO, title + "\n\n" + text + "\n");
    return;
  }
  const MessageDialog dialog(display, font, text, style);
  const Window window = OpenDialogWindow(display, dialog, title);
  RunDialog(display, window, dialog);
  // The window goes before the font it was drawn with. The flush sends the destruction to the
  // server, since nothing may read from the connection soon after.
  XDestroyWindow(display, window);
  XFreeFont(display, font);
  XFlush(display);
}

}  // namespace kelvane
