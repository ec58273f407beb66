#pragma once
// The hidden tray window: the program's user-interface thread. Other tasks reach it only by
// posting messages to trayWindow.
#include <cstdint>

namespace ui {

// The program's own messages to the tray window.
constexpr unsigned wmAppTray = 0x8001, wmAppRefresh = 0x8002, wmAppQuit = 0x8003, wmAppNotice = 0x8004;

// The tray window's handle as a number; 0 until it exists.
std::uintptr_t trayWindow();

// Posts WM_APP_REFRESH to the tray window; nothing before it exists. Any task may call it.
void trayRefresh();

// Makes the tray window on the calling thread, registers Alt+Shift+T, installs the keyboard hook
// (typing stays off for good when it cannot be), starts the foreground watcher and runs the
// message loop until the program quits. Returns the exit code.
int runGUI();

}  // namespace ui
