// The X11 desktop against a real X server and window manager (Xvfb and openbox in CI).
// clang-format off
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/posix_desktop.h"
#include "host/posix/program_icon.h"
#include "host/runtime/rounding.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_search.h"

namespace kelvane {
namespace {

// The status window's design: client area 3255 x 975 twips at 4845, 330.
WindowDesign StatusDesign(const std::string& caption) {
  return {caption, 4845, 330, 3255, 975, false};
}

// A second client that looks at the windows as a window manager or a user's tool would.
class Observer {
 public:
  Observer() : display_(XOpenDisplay(nullptr)) {}
  ~Observer() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // The client window whose WM_NAME is `name`, or None.
  Window FindByName(const std::string& name) { return Find(DefaultRootWindow(display_), name); }

  std::string TextProperty(Window window, const char* property, const char* type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1024, False,
                           XInternAtom(display_, type, False), &actual, &format, &count, &remaining,
                           &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }

  std::vector<std::string> AtomListProperty(Window window, const char* property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 64, False,
                           XA_ATOM, &actual, &format, &count, &remaining, &data) == Success &&
        data) {
      const long* atoms = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, static_cast<Atom>(atoms[i]));
        names.emplace_back(name ? name : "");
        if (name) XFree(name);
      }
      XFree(data);
    }
    return names;
  }

  std::vector<long> LongsProperty(Window window, const char* property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> longs;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1 << 16,
                           False, AnyPropertyType, &actual, &format, &count, &remaining,
                           &data) == Success &&
        data) {
      // Xlib hands 32-bit items over as longs, sign-extended; the property's values are the
      // low 32 bits.
      const long* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; format == 32 && i < count; ++i)
        longs.push_back(items[i] & 0xFFFFFFFF);
      XFree(data);
    }
    return longs;
  }

  // The shown windows inside a window's frame that are square and smaller than a title bar:
  // the buttons and the icon that the manager draws beside the caption.
  int FrameButtons(Window window) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    for (Window current = window;; current = parent) {
      if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root) {
        window = current;
        break;
      }
    }
    return SmallSquares(window);
  }

  // The outermost ancestor below the root: the manager's frame, or the window itself.
  XRectangle OuterRectangle(Window window) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    for (Window current = window;; current = parent) {
      if (!XQueryTree(display_, current, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == root) {
        window = current;
        break;
      }
    }
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth);
    return {static_cast<short>(x), static_cast<short>(y),
            static_cast<unsigned short>(width + 2 * border),
            static_cast<unsigned short>(height + 2 * border)};
  }

  // The client area, in root coordinates.
  XRectangle ClientRectangle(Window window) {
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {static_cast<short>(x), static_cast<short>(y),
            static_cast<unsigned short>(attributes.width),
            static_cast<unsigned short>(attributes.height)};
  }

  int ClientTop(Window window) {
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return y;
  }

  unsigned ClientHeight(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return static_cast<unsigned>(attributes.height);
  }

 private:
  int SmallSquares(Window window) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (attributes.width == attributes.height && attributes.width > 4 && attributes.width < 20) {
        ++found;
      }
      found += SmallSquares(children[i]);
    }
    if (children) XFree(children);
    return found;
  }

  Window Find(Window window, const std::string& name) {
    char* window_name = nullptr;
    if (XFetchName(display_, window, &window_name) && window_name) {
      const bool match = name == window_name;
      XFree(window_name);
      if (match) return window;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == None; ++i) found = Find(children[i], name);
      if (children) XFree(children);
    }
    return found;
  }

  Display* display_;
};

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* require = std::getenv("KELVANE_REQUIRE_DISPLAY");
    const bool required = require && std::string(require) == "1";
    if (!std::getenv("DISPLAY") && !required) GTEST_SKIP() << "no DISPLAY";
    desktop_ = OpenX11Desktop();
    ASSERT_NE(desktop_, nullptr) << "the display can't be opened";
    ASSERT_NE(observer_.display(), nullptr);
  }

  // Pumps the desktop until `done` holds; false when the tests' limit passes first. What the
  // observer reads comes over its own connection, which nothing orders after the desktop's:
  // each check of another client's view waits here for the outcome.
  bool PumpUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      desktop_->Pump();
      return done();
    });
  }

  std::unique_ptr<PosixDesktop> desktop_;
  Observer observer_;
};

// The status window's Load handler: topmost in pixels, cut down to the frame, moved one
// inch in from the right edge, shown.
void LoadLikeStatusWindow(NativeWindow& window) {
  const ScreenMetrics screen = window.Screen();
  auto pixels = TwipsToPixels;
  window.SetTopmost(pixels(window.Left(), screen.twips_per_pixel_x),
                    pixels(window.Top(), screen.twips_per_pixel_y),
                    pixels(window.Width(), screen.twips_per_pixel_x),
                    pixels(window.Height(), screen.twips_per_pixel_y));
  window.Move(window.Left(), window.Top(), window.Width(), window.Height() - window.ClientHeight());
  window.Move(screen.width_twips - window.Width() - 1440, window.Top(), window.Width(),
              window.Height());
  window.Show();
}

TEST_F(X11DesktopTest, StatusWindowStandsTopmostOneInchFromTheRightCutToItsTitleBar) {
  auto window = desktop_->CreateWindow(StatusDesign("Kelvane status test"), nullptr);
  const ScreenMetrics screen = window->Screen();
  const int32_t tpp = screen.twips_per_pixel_x;
  ASSERT_EQ(tpp, 15) << "Xvfb without Xft.dpi has 96 dots per inch";
  const int screen_pixels = DisplayWidth(observer_.display(), 0);
  EXPECT_EQ(screen.width_twips, screen_pixels * tpp);
  // Before it is shown the outer window already holds the frame around the design's client.
  EXPECT_EQ(window->ClientHeight(), 975);
  EXPECT_GT(window->Height(), 975);

  LoadLikeStatusWindow(*window);
  Window client = None;
  ASSERT_TRUE(PumpUntil([&] { return (client = observer_.FindByName("Kelvane status test")); }));
  const int right_edge = screen_pixels - 96;
  XRectangle outer{};
  const bool placed = PumpUntil([&] {
    outer = observer_.OuterRectangle(client);
    // The window learns its frame from events of its own, which may come after the observer
    // has seen the outcome: the wait covers both views.
    return outer.x + outer.width == right_edge && observer_.ClientHeight(client) == 1 &&
           observer_.ClientTop(client) == 330 / 15 && window->ClientHeight() == 0 &&
           window->Width() == outer.width * tpp && window->Top() == outer.y * tpp;
  });
  EXPECT_TRUE(placed) << "outer right edge " << outer.x + outer.width << ", client height "
                      << observer_.ClientHeight(client) << ", client top "
                      << observer_.ClientTop(client);
  // The frame is all that is left, and the top edge is the designed one.
  EXPECT_EQ(window->ClientHeight(), 0);
  // X keeps one pixel row of client area, which the window counts as none.
  EXPECT_EQ(window->Height(), (outer.height - 1) * tpp);
  EXPECT_EQ(window->Width(), outer.width * tpp);
  EXPECT_EQ(window->Left() + window->Width(), screen.width_twips - 1440);
  // Wider than the 217 pixels of the design, so that the title bar shows the longest caption.
  XWindowAttributes attributes{};
  XGetWindowAttributes(observer_.display(), client, &attributes);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(window->Top(), outer.y * tpp);

  auto holds = [](const std::vector<std::string>& atoms, const char* name) {
    return std::find(atoms.begin(), atoms.end(), name) != atoms.end();
  };
  std::vector<std::string> state;
  EXPECT_TRUE(PumpUntil([&] {
    state = observer_.AtomListProperty(client, "_NET_WM_STATE");
    return holds(state, "_NET_WM_STATE_ABOVE");
  })) << "not above the others";
  // The manager offers neither maximising nor resizing.
  std::vector<std::string> actions;
  EXPECT_TRUE(PumpUntil([&] {
    actions = observer_.AtomListProperty(client, "_NET_WM_ALLOWED_ACTIONS");
    return holds(actions, "_NET_WM_ACTION_CLOSE");
  })) << "closing is not offered";
  for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_RESIZE"}) {
    EXPECT_FALSE(holds(actions, refused)) << refused;
  }

  window->SetCaption("Kelvane - ab_auto.sav");
  std::string name, net_name;
  EXPECT_TRUE(PumpUntil([&] {
    name = observer_.TextProperty(client, "WM_NAME", "STRING");
    net_name = observer_.TextProperty(client, "_NET_WM_NAME", "UTF8_STRING");
    return name == "Kelvane - ab_auto.sav" && net_name == "Kelvane - ab_auto.sav";
  })) << "WM_NAME \""
      << name << "\", _NET_WM_NAME \"" << net_name << "\"";
}

// Where a task list shows a window small, the status window goes by the name of the folder
// it watches: its last part after the title; the caption stays the same in every folder.
TEST_F(X11DesktopTest, TheIconNameNamesTheWatchedFolder) {
  const struct {
    const char* folder;
    const char* utf8;
    const char* latin1;  // WM_ICON_NAME, for managers that read only that, where it is Latin-1
  } cases[] = {
      {"/home/player/Civ2/Cold War", "Kelvane in Cold War", "Kelvane in Cold War"},
      {"/home/player/Civ2/Napoleon/", "Kelvane in Napoleon", "Kelvane in Napoleon"},
      {"/home/player/Civ II \xe2\x80\x93 Gr\xc3\xb6\xc3\x9f"
       "e Spiel",
       "Kelvane in Civ II \xe2\x80\x93 Gr\xc3\xb6\xc3\x9f"
       "e Spiel",
       nullptr},
      {"/", "Kelvane in /", "Kelvane in /"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string caption = "Kelvane icon name test " + std::to_string(&c - cases);
    WindowDesign design = StatusDesign(caption);
    design.watched_folder = c.folder;
    auto window = desktop_->CreateWindow(design, nullptr);
    window->Show();
    Window client = None;
    ASSERT_TRUE(PumpUntil([&] { return (client = observer_.FindByName(caption)); }));
    EXPECT_EQ(observer_.TextProperty(client, "_NET_WM_ICON_NAME", "UTF8_STRING"), c.utf8);
    if (c.latin1) {
      EXPECT_EQ(observer_.TextProperty(client, "WM_ICON_NAME", "STRING"), c.latin1);
    }
    EXPECT_EQ(observer_.TextProperty(client, "_NET_WM_NAME", "UTF8_STRING"), caption);
  }
}

// The status windows that the desktop sees: the native build's by their class, kelvane.exe's
// under Wine by the class that Wine gives them (the program's file name) and their caption;
// shown and not minimized, where their frames stand.
TEST_F(X11DesktopTest, StatusWindowPlacesAreThoseOfEitherBuildThatAreShown) {
  auto status = desktop_->CreateWindow(StatusDesign("Kelvane places test"), nullptr);
  LoadLikeStatusWindow(*status);
  // A window that can be minimized under every manager (openbox offers no minimizing to a
  // toolbar window).
  WindowDesign minimizable = StatusDesign("Kelvane places test, minimized");
  minimizable.maximize_button = true;
  auto minimized = desktop_->CreateWindow(minimizable, nullptr);
  minimized->Show();
  minimized->SetWindowState(kMinimized);
  // Windows of other programs, as Wine and others make them: the class, the caption, where.
  const struct {
    const char* instance;
    const char* class_name;
    const char* caption;
    int x, y;
    bool counted;
  } others[] = {
      {"kelvane.exe", "kelvane.exe", "Kelvane - ab_auto.sav", 200, 300, true},
      {"scenario.exe", "scenario.exe", "Kelvane - Searching...", 200, 500, true},     // renamed
      {"kelvane.exe", "kelvane.exe", "Kelvane Settings Not Found", 200, 700, false},  // a box
      {"kelvane.exe", "kelvane.exe", "Kelvane", 200, 800, false},                     // a box
      {"xterm", "XTerm", "Kelvane - Searching...", 600, 300, false},
  };
  Display* d = observer_.display();
  std::vector<Window> made;
  for (const auto& other : others) {
    XSetWindowAttributes attributes{};
    // Of sizes of their own: some managers put every new window at the same place.
    const unsigned width = 250 + 40 * static_cast<unsigned>(made.size());
    const Window window =
        XCreateWindow(d, DefaultRootWindow(d), other.x, other.y, width, 30, 0, CopyFromParent,
                      InputOutput, CopyFromParent, 0, &attributes);
    XClassHint hint{const_cast<char*>(other.instance), const_cast<char*>(other.class_name)};
    XSetClassHint(d, window, &hint);
    XStoreName(d, window, other.caption);
    XMapWindow(d, window);
    made.push_back(window);
  }
  XSync(d, False);
  Window shown = None;
  ASSERT_TRUE(PumpUntil([&] { return (shown = observer_.FindByName("Kelvane places test")); }));
  std::vector<Window> counted = {shown};
  for (size_t i = 0; i < made.size(); ++i) {
    if (others[i].counted) counted.push_back(made[i]);
  }
  // Each counted window is seen as its frame: within the frame window that the manager made
  // (some managers' hold invisible borders), above the client and as wide as it at least.
  const int32_t tpp = status->Screen().twips_per_pixel_x;
  auto seen_as_frame = [&](Window window, const WindowPlace& seen) {
    const XRectangle outer = observer_.OuterRectangle(window);
    const XRectangle client = observer_.ClientRectangle(window);
    return seen.left >= outer.x * tpp && seen.top >= outer.y * tpp &&
           seen.left + seen.width <= (outer.x + outer.width) * tpp &&
           seen.top + seen.height <= (outer.y + outer.height) * tpp &&
           seen.left <= client.x * tpp && seen.top <= client.y * tpp &&
           seen.left + seen.width >= (client.x + client.width) * tpp;
  };
  std::vector<WindowPlace> places;
  const bool seen = PumpUntil([&] {
    places = desktop_->StatusWindowPlaces();
    if (places.size() != counted.size() || minimized->WindowState() != kMinimized) return false;
    return std::all_of(counted.begin(), counted.end(), [&](Window window) {
      return std::count_if(places.begin(), places.end(), [&](const WindowPlace& place) {
               return seen_as_frame(window, place);
             }) == 1;
    });
  });
  std::string listed;
  for (const WindowPlace& p : places) {
    listed += " (" + std::to_string(p.left) + "," + std::to_string(p.top) + " " +
              std::to_string(p.width) + "x" + std::to_string(p.height) + ")";
  }
  EXPECT_TRUE(seen) << counted.size() << " windows counted, seen:" << listed
                    << "; the minimized one's state " << minimized->WindowState();
  for (const Window window : made) XDestroyWindow(d, window);
  XSync(d, False);
}

TEST_F(X11DesktopTest, TheStatusWindowShowsTheProgramsIconAndUnderOpenboxOnlyAClosingButton) {
  auto window = desktop_->CreateWindow(StatusDesign("Kelvane icon test"), nullptr);
  LoadLikeStatusWindow(*window);
  Window client = None;
  ASSERT_TRUE(PumpUntil([&] { return (client = observer_.FindByName("Kelvane icon test")); }));
  // The pictures of kelvane.ico, 16 and 32 pixels square (a manager sets one of its own on a
  // window without one: openbox's is 48 pixels square).
  const std::vector<long> icon = observer_.LongsProperty(client, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u + 16 * 16 + 2);
  EXPECT_EQ(icon[0], 16);
  EXPECT_EQ(icon[1], 16);
  EXPECT_EQ(icon[2 + 16 * 16], 32);
  EXPECT_EQ(icon, ProgramNetWmIcon());

  // openbox draws a button for each function it offers, and a disabled one for maximizing
  // where minimizing stands between it and the caption: here the icon and the close button
  // alone. Other managers are left to the design's Motif hints.
  const char* manager = std::getenv("KELVANE_WM");
  if (manager && std::string(manager) == "openbox") {
    int buttons = 0;
    EXPECT_TRUE(PumpUntil([&] { return (buttons = observer_.FrameButtons(client)) == 2; }))
        << buttons << " icon and buttons in the title bar";
  }
}

TEST_F(X11DesktopTest, AbsurdFrameExtentsFromAnotherClientAreHeldToAFrameSize) {
  auto window = desktop_->CreateWindow(StatusDesign("Kelvane extents test"), nullptr);
  window->Show();
  Window client = None;
  ASSERT_TRUE(PumpUntil([&] { return (client = observer_.FindByName("Kelvane extents test")); }));
  const int32_t tpp = window->Screen().twips_per_pixel_x;
  // The design's client area, which the X11 window widens to 300 pixels for the caption.
  const int32_t client_width = std::max<int32_t>(3255 / tpp, 300);
  const struct {
    const char* what;
    long side;
    long expected;
  } cases[] = {
      {"the largest cardinal, -1 as a signed number", 0xFFFFFFFFL, 0},
      {"the largest signed 32-bit number", 0x7FFFFFFFL, 1024},
  };
  for (const auto& c : cases) {
    const long extents[4] = {c.side, c.side, c.side, c.side};
    XChangeProperty(observer_.display(), client,
                    XInternAtom(observer_.display(), "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    XSync(observer_.display(), False);
    EXPECT_TRUE(PumpUntil([&] { return window->Width() == (client_width + 2 * c.expected) * tpp; }))
        << c.what << ": width " << window->Width();
    EXPECT_GE(window->Height(), 0) << c.what;
  }
}

TEST_F(X11DesktopTest, ClosingThroughTheManagerRunsOnCloseInsidePump) {
  int closes = 0;
  auto window = desktop_->CreateWindow(StatusDesign("Kelvane close test"), [&] { ++closes; });
  window->Show();
  ASSERT_TRUE(PumpUntil([&] { return observer_.FindByName("Kelvane close test") != None; }));
  ASSERT_EQ(std::system("wmctrl -F -c 'Kelvane close test'"), 0);
  usleep(200 * 1000);
  EXPECT_EQ(closes, 0) << "a close runs only inside the pump";
  EXPECT_TRUE(PumpUntil([&] { return closes > 0; }));
  EXPECT_EQ(closes, 1);
}

TEST_F(X11DesktopTest, WindowStatesFollowTheManager) {
  WindowDesign design = StatusDesign("Kelvane state test");
  design.maximize_button = true;
  auto window = desktop_->CreateWindow(design, nullptr);
  EXPECT_EQ(window->WindowState(), kNormal);
  window->Show();
  window->SetWindowState(kMaximized);
  EXPECT_TRUE(PumpUntil([&] { return window->WindowState() == kMaximized; }));
  window->SetWindowState(kNormal);
  EXPECT_TRUE(PumpUntil([&] { return window->WindowState() == kNormal; }));
  // Shaded to its title bar, the window is still a normal one, though managers mark it
  // iconic (openbox, KWin) or hidden (mutter).
  ASSERT_EQ(std::system("wmctrl -F -r 'Kelvane state test' -b add,shaded"), 0);
  Window client = None;
  ASSERT_TRUE(PumpUntil([&] {
    client = observer_.FindByName("Kelvane state test");
    std::vector<std::string> state = observer_.AtomListProperty(client, "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_SHADED") != state.end();
  }));
  EXPECT_EQ(window->WindowState(), kNormal);
  ASSERT_EQ(std::system("wmctrl -F -r 'Kelvane state test' -b remove,shaded"), 0);
  window->SetWindowState(kMinimized);
  EXPECT_TRUE(PumpUntil([&] { return window->WindowState() == kMinimized; }));
}

TEST_F(X11DesktopTest, TwipsPerPixelFollowTheXftDpiResource) {
  struct Case {
    const char* resources;  // The root window's RESOURCE_MANAGER, or none.
    int32_t twips_per_pixel;
    int32_t client_height;  // 975 twips in whole pixels, a half to the even neighbour.
  };
  const Case cases[] = {
      {nullptr, 15, 975},                              // 96 dpi
      {"Xft.dpi:\t144\n", 10, 980},                    // 97.5 pixels become 98
      {"Xft.antialias:\t1\nXft.dpi:\t240\n", 6, 972},  // 162.5 pixels become 162
  };
  Display* observer = observer_.display();
  const Window root = DefaultRootWindow(observer);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.twips_per_pixel);
    if (test.resources) {
      XChangeProperty(observer, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(test.resources),
                      static_cast<int>(std::string(test.resources).size()));
    } else {
      XDeleteProperty(observer, root, XA_RESOURCE_MANAGER);
    }
    XSync(observer, False);
    auto desktop = OpenX11Desktop();  // The resources are read when the display opens.
    ASSERT_NE(desktop, nullptr);
    auto window = desktop->CreateWindow(StatusDesign("Kelvane dpi test"), nullptr);
    const ScreenMetrics screen = window->Screen();
    EXPECT_EQ(screen.twips_per_pixel_x, test.twips_per_pixel);
    EXPECT_EQ(screen.twips_per_pixel_y, test.twips_per_pixel);
    EXPECT_EQ(screen.width_twips, DisplayWidth(observer, 0) * test.twips_per_pixel);
    EXPECT_EQ(window->ClientHeight(), test.client_height);
  }
  XDeleteProperty(observer, root, XA_RESOURCE_MANAGER);
  XSync(observer, False);
}

TEST_F(X11DesktopTest, LostDisplayEndsTheProgramWithStatusOne) {
  const pid_t child = fork();
  if (child == 0) {
    auto desktop = OpenX11Desktop();
    if (!desktop) _exit(3);
    auto window = desktop->CreateWindow(StatusDesign("Kelvane lost test"), nullptr);
    window->Show();
    shutdown(desktop->EventDescriptor(), SHUT_RDWR);  // As a server that goes away.
    desktop->Pump();
    window->SetCaption("still here");
    desktop->Pump();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the program crashed";
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Shows a message box while a helper process finds it by its title, reads its properties
// into `report` and dismisses it with `action` (a shell command on $id, the window).
std::string RunDismissedMessageBox(PosixDesktop& desktop, const std::string& title,
                                   MessageStyle style, const std::string& action) {
  char report_name[] = "/tmp/kelvane_message_box_XXXXXX";
  const int report = mkstemp(report_name);
  close(report);
  const std::string script =
      "id=$(" + WindowSearchCommand("^" + title + "$", kOutcomeSeconds, true) + "); " +
      "xprop -id \"$id\" WM_NAME _NET_WM_NAME _NET_WM_WINDOW_TYPE > " + report_name + "; " + action;
  const pid_t helper = fork();
  if (helper == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A box that never closes fails the test instead of hanging it: the helper's search and
  // then its action have had their time by then.
  alarm(2 * kOutcomeSeconds);
  desktop.MessageBox("First line of the text\n\nThird line, after an empty one", title, style);
  alarm(0);
  int status = 0;
  waitpid(helper, &status, 0);
  std::ifstream file(report_name);
  std::stringstream text;
  text << file.rdbuf();
  unlink(report_name);
  return text.str();
}

TEST_F(X11DesktopTest, MessageBoxShowsItsTitleAndClosesOnKeysClickAndClose) {
  struct Case {
    MessageStyle style;
    std::string action;
  };
  const Case cases[] = {
      {MessageStyle::kWarning, "xdotool windowactivate --sync \"$id\" key Return"},
      {MessageStyle::kCritical, "xdotool windowactivate --sync \"$id\" key Escape"},
      {MessageStyle::kWarning, "xdotool key --window \"$id\" space 2>/dev/null"},
      {MessageStyle::kWarning,
       "eval $(xdotool getwindowgeometry --shell \"$id\"); "
       "xdotool mousemove --window \"$id\" $((WIDTH / 2)) $((HEIGHT - 24)) click 1"},
      {MessageStyle::kCritical, "wmctrl -i -c \"$id\""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.action);
    const std::string report =
        RunDismissedMessageBox(*desktop_, "Kelvane Box Test", test.style, test.action);
    EXPECT_NE(report.find("WM_NAME(STRING) = \"Kelvane Box Test\""), std::string::npos) << report;
    EXPECT_NE(report.find("_NET_WM_NAME(UTF8_STRING) = \"Kelvane Box Test\""), std::string::npos);
    EXPECT_NE(report.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvane
