#pragma once
// The app window: the pages shown by a Chromium-family browser in application mode with a
// private profile in the data folder. Finding the browser, preparing the profile, launching it
// at most once per hold-off, and raising a window that is already open.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr const char* kAppTitle = "QOLU by Vant Sila";
inline constexpr const char* kNoBrowserMessage =
    "QOLU needs Microsoft Edge or Google Chrome to show its window. Please install Edge from "
    "https://www.microsoft.com/edge.";
inline constexpr const char* kCannotOpenWindow = "Could not open the QOLU window: ";
// A second trigger this soon after a launch is taken for the same request while the new window
// is still coming up.
inline constexpr std::chrono::seconds kLaunchHoldOff{4};

// The title rule: at least the 17 bytes of the main page's title, starting with them. The tray
// window has the same title but is never visible, so callers look at visible windows only.
bool isAppWindowTitle(std::string_view title);

// Before each launch: forgets the favicons and any zoom set in the window, and lets the
// program's own pages (on port and on the fixed 47821) use the microphone. A Preferences file
// that is there but not a JSON object is left as it is.
void resetWindowZoom(const std::filesystem::path& profile, int port);
void resetWindowZoom(const std::filesystem::path& profile);  // with localPort

// The browser's arguments, in their fixed order and no others; the window opens the launch
// address, which carries the API token.
std::vector<std::string> windowArguments(int port, std::string_view token,
                                         const std::filesystem::path& profile);

// What showWindow needs from the system: window_posix.cpp and window_win.cpp give it, tests fake it.
struct WindowSystem {
  // Finds an open app window, restores it if minimised and brings it to the front; false when
  // there is none.
  virtual bool raiseAppWindow() = 0;
  virtual std::filesystem::path findBrowser() = 0;  // empty when there is no browser
  // Starts the browser normally (its window shown) and has a task reap it when it ends; on
  // failure returns false with the system's error text.
  virtual bool launch(const std::filesystem::path& browser, const std::vector<std::string>& args,
                      std::string& error) = 0;
  virtual void showError(const std::string& message) = 0;  // returns when the user has seen it
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual ~WindowSystem() = default;
};
WindowSystem& systemWindow();

// Serialises showWindow and remembers its last launch; none yet, so the first call may launch.
struct windowLaunches {
  std::mutex windowLock;
  std::optional<std::chrono::steady_clock::time_point> lastLaunch;  // guarded by windowLock
};

// Opens or raises the app window with the browser serving the pages on port from profile.
void showWindow(WindowSystem& sys, windowLaunches& launches, const std::filesystem::path& profile, int port,
                std::string_view token);
// The program's: the system's browser, the data folder's "window" profile, localPort and
// localToken. Runs where it is called; callers start it on a task.
void showWindow();

// A Windows command line that CommandLineToArgvW and the C runtime split back into exactly
// these arguments: each quoted when it holds a space, a tab or a quote, or is empty.
std::string windowsCommandLine(const std::vector<std::string>& argv);

// The Windows browser candidates in their order; env gives a variable's value ("" when unset),
// and a base whose variable is empty is skipped.
std::vector<std::string> windowsBrowserCandidates(const std::function<std::string(const char*)>& env);

#ifdef _WIN32
std::uintptr_t appWindow();  // the first visible top-level window with the app title, or 0
void closeAppWindow();       // WM_CLOSE to it, if there is one
#else
// The first of names in the folders of a PATH value that is an executable regular file.
std::filesystem::path findOnPath(std::string_view pathValue, const std::vector<std::string>& names);
#endif

}  // namespace server
