// A window whose place the profile store can save and restore: its outer geometry in
// twips, its state, one call that places and sizes it, and the screen it stands on.
//
// Part of cInifile's reusable interface (SaveFormPosition, LoadFormPosition) for any tool of
// a scenario that keeps a window's place in a profile file. Kelvane itself does not call
// those methods: its status window always starts at its fixed place. frmKelvane offers this
// interface all the same, so that the methods are tested on the real window
// (tests/posix/test_placement_x11.cpp) as on a test's own.
#pragma once

#include <cstdint>

#include "host/desktop.h"

namespace kelvane {

class PlacedWindow {
 public:
  virtual ~PlacedWindow() = default;
  virtual double Left() = 0;
  virtual double Top() = 0;
  virtual double Width() = 0;
  virtual double Height() = 0;
  // 1 minimised, 2 maximised, anything else the normal state.
  virtual int32_t WindowState() = 0;
  virtual void SetWindowState(int32_t state) = 0;
  virtual void Move(double left, double top, double width, double height) = 0;
  virtual ScreenMetrics Screen() = 0;
};

}  // namespace kelvane
