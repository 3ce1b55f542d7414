// Whether the tests run under Wine, whose kernel32 differs from Windows' in a few known
// places; tests of those places say so and skip there.
#pragma once

namespace kelvane {

bool RunningUnderWine();

}  // namespace kelvane
