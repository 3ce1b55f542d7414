// Native POSIX builds never run under Wine.
#include "tests/system/wine_check.h"

namespace kelvane {

bool RunningUnderWine() { return false; }

}  // namespace kelvane
