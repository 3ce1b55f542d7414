// Waiting for an outcome in a test: the one helper and the one limit, for every test build.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kelvane {

// How long a test waits for an outcome before it fails. Generous: the machines that run the
// tests may be busy with other builds, and a test that passes never waits this long.
inline constexpr std::chrono::milliseconds kOutcomeLimit(30000);
inline constexpr int kOutcomeSeconds = static_cast<int>(kOutcomeLimit.count() / 1000);

// Calls `condition` until it holds or `limit` has passed; true when it held. The first looks
// come 1 ms apart, later ones at most 20 ms apart, so that a quick outcome is seen quickly and
// a slow one costs little (a condition may start a process).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = kOutcomeLimit) {
  using std::chrono::milliseconds;
  const auto end = std::chrono::steady_clock::now() + limit;
  milliseconds pause(1);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(20));
  }
  return condition();
}

}  // namespace kelvane
