// The POSIX host made over a desktop of the caller's choice, for tests that bring their own.
// Only POSIX code includes this.
#pragma once

#include <memory>

#include "host/host.h"
#include "host/posix/posix_desktop.h"

namespace kelvane {

// The POSIX host over the given desktop: windows, message boxes and window events go to it,
// and the event wait also wakes when its EventDescriptor() becomes readable. MakeNativeHost()
// is this over the X11 desktop, or the console desktop when there is no display.
std::unique_ptr<Host> MakePosixHost(std::unique_ptr<PosixDesktop> desktop);

}  // namespace kelvane
