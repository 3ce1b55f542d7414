// The properties through which X11 windows talk to the window manager.
#include "host/posix/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace kelvane {

// Loops until ready() holds, waking every 10 ms at most (or sooner, when the time left is shorter)
// to ask again; with the 500 ms kManagerWait that is about 50 checks. poll only waits for bytes on
// the connection and reads no events, so ready() has to take them itself, or poll keeps returning
// at once until the deadline.
bool AwaitServer(Display* display, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kManagerWait;
  while (!ready()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The check comes before poll, so poll never gets a zero or negative timeout.
    if (left.count() <= 0) return false;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(std::min<int64_t>(left.count(), 10)));
  }
  return true;
}

// Asks for at most 64 items, deleting nothing; a longer property is cut to its first 64, as
// `remaining` is not looked at.
std::vector<long> ReadLongs(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> result;
  if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual_type,
                         &actual_format, &count, &remaining, &data) == Success &&
      data) {
    // Xlib hands out format-32 items as C longs, whatever their size, hence the cast to long; a
    // property of another format gives an empty result.
    if (actual_format == 32) {
      const long* items = reinterpret_cast<const long*>(data);
      result.assign(items, items + count);
    }
    XFree(data);
  }
  return result;
}

// Counts every queued event it is shown in `seen`, across calls, so the first `earlier` events are
// skipped. With earlier 3, only a ConfigureNotify of the window at place 4 or later counts, and
// height < 0 keeps the first one found. Returning False lets XCheckIfEvent take no event.
Bool NoteConfigureAnswer(Display*, XEvent* event, XPointer pointer) {
  ConfigureAnswer& answer = *reinterpret_cast<ConfigureAnswer*>(pointer);
  if (++answer.seen > answer.earlier && answer.height < 0 && event->type == ConfigureNotify &&
      event->xconfigure.window == answer.window) {
    answer.height = event->xconfigure.height;
  }
  return False;
}

void SetMotifHints(Display* display, Window window, long functions, long decorations) {
  // Flags, functions, decorations, input mode, status.
  long hints[5] = {kMotifHintsFunctions | kMotifHintsDecorations, functions, decorations, 0, 0};
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  // The property's type is its own atom, and it holds five 32-bit items.
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
}

namespace {

// Sets a text in both its forms: the UTF-8 property of the desktop standards, and the older
// one that holds Latin-1 or compound text, into which Xlib converts the UTF-8.
void SetTextProperties(Display* display, Window window, const char* utf8_property,
                       const std::string& text, void (*set_old)(Display*, Window, XTextProperty*),
                       int (*store_old)(Display*, Window, const char*)) {
  // The UTF-8 form holds the text's bytes without a closing NUL.
  XChangeProperty(display, window, XInternAtom(display, utf8_property, False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  char* list[] = {const_cast<char*>(text.c_str())};
  XTextProperty property{};
  // A positive result counts characters that could not be converted and is still used; only an
  // error falls back to store_old, which stores the bytes as they are.
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= Success) {
    set_old(display, window, &property);
    XFree(property.value);
  } else {
    store_old(display, window, text.c_str());
  }
}

}  // namespace

void SetWindowTitle(Display* display, Window window, const std::string& title) {
  SetTextProperties(display, window, "_NET_WM_NAME", title, XSetWMName, XStoreName);
}

void SetWindowIconName(Display* display, Window window, const std::string& name) {
  SetTextProperties(display, window, "_NET_WM_ICON_NAME", name, XSetWMIconName, XSetIconName);
}

void SetProgramHints(Display* display, Window window, Atom delete_window) {
  XClassHint class_hint{const_cast<char*>(kStatusWindowInstance),
                        const_cast<char*>(kStatusWindowClass)};
  XSetClassHint(display, window, &class_hint);
  XWMHints wm_hints{};
  // The flags tell the manager which fields of wm_hints are set.
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  XSetWMHints(display, window, &wm_hints);
  Atom protocols[] = {delete_window};
  // With WM_DELETE_WINDOW listed, a close comes as a client message instead of ending the
  // connection.
  XSetWMProtocols(display, window, protocols, 1);
  // The process and its machine, by which a second start of the program finds this window.
  long process_id = static_cast<long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&process_id), 1);
  // The zeroed buffer and size - 1 keep a closing NUL even when gethostname cuts a long name
  // without one.
  char machine[256] = {};
  if (gethostname(machine, sizeof machine - 1) == 0) {
    char* machines[] = {machine};
    XTextProperty text{};
    if (XStringListToTextProperty(machines, 1, &text) != 0) {
      XSetWMClientMachine(display, window, &text);
      XFree(text.value);
    }
  }
}

void ChangeNetWmState(Display* display, Window root, Window window, bool shown, Atom net_wm_state,
                      bool add, Atom first, Atom second) {
  // A shown window's state belongs to the manager and is asked for by a message sent to the root;
  // a withdrawn window's property is written directly.
  if (shown) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = net_wm_state;
    message.xclient.format = 32;
    // 1 adds the states and 0 removes them.
    message.xclient.data.l[0] = add ? 1 : 0;
    message.xclient.data.l[1] = static_cast<long>(first);
    message.xclient.data.l[2] = static_cast<long>(second);
    message.xclient.data.l[3] = 1;  // A normal application asks.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  } else {
    std::vector<long> states = ReadLongs(display, window, net_wm_state, XA_ATOM);
    // An atom already present is not added twice, and a remove erases only its first occurrence.
    for (Atom atom : {first, second}) {
      if (atom == None) continue;
      auto found = std::find(states.begin(), states.end(), static_cast<long>(atom));
      if (add && found == states.end()) states.push_back(static_cast<long>(atom));
      if (!add && found != states.end()) states.erase(found);
    }
    XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
  }
  // Sends the requests now, not at the next read of events.
  XFlush(display);
}

}  // namespace kelvane
