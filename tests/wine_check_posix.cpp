// Native POSIX builds never run under Wine.
#include "tests/wine_check.h"

namespace kelvane {

bool RunningUnderWine() { return false; }

}  // namespace kelvane
