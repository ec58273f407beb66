#pragma once
// The watchdog: ends the program a few seconds after its last page has closed, when nothing else
// keeps it useful, and tells the user once when typing goes on without a window.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace app {

// What the loop needs around it. The program passes the real ones; tests a scripted clock.
struct watchdogLinks {
  // Waits one period. Returning false ends the loop without quitting (tests; a program that is
  // already going away).
  std::function<bool(std::chrono::seconds)> sleep;
  std::function<void()> quit;  // asks the program to end; the loop ends after calling it
  std::function<void(const std::string& title, const std::string& text)> notify;
  // Without a tray icon nothing on screen is left once the pages are gone, so typing and the
  // switch keep nothing running.
  bool hasTray = true;
  // Open event streams and whether any page has been seen; both read under stateLock. Empty: the
  // local server's.
  std::function<std::size_t()> openStreamsLocked;
  std::function<bool()> pageSeenLocked;
};

inline constexpr std::chrono::seconds kWatchdogPeriod{2};
inline constexpr const char* kStillTypingTitle = "Still typing in every app";
inline constexpr const char* kStillTypingText = "QOLU stays near the clock. Right-click its icon to quit.";

// The check loop; returns after it has called quit, or when sleep returns false.
void watchdog(const watchdogLinks& links);

}  // namespace app
