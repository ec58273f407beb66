#pragma once
// The hidden tray window: the program's user-interface thread. Other tasks reach it only by
// posting messages to trayWindow.
#include <cstdint>
#include <string>

namespace ui {

// The program's own messages to the tray window.
constexpr unsigned WM_APP_TRAY = 0x8001, WM_APP_REFRESH = 0x8002, WM_APP_QUIT = 0x8003,
                   WM_APP_NOTICE = 0x8004;

// The tray window's handle as a number; 0 until it exists.
std::uintptr_t trayWindow();

// Posts WM_APP_REFRESH to the tray window; nothing before it exists. Any task may call it.
void trayRefresh();

// Makes the tray window on the calling thread, registers Alt+Shift+T, installs the keyboard hook
// (typing stays off for good when it cannot be), starts the foreground watcher and runs the
// message loop until the program quits; then ends the process with exit code 0 (other tasks may
// still be running, so nothing is torn down) and never returns.
int runGUI();

// A balloon notice from the tray icon; any task may call it (the newest notice wins).
void notify(const std::string& title, const std::string& text);

// The key handler let keys pass through a program for reason (ui::stepAsideReason): the notice
// saying why, the first time for that program and reason in this run; later calls do nothing.
// Any task may call it; it takes a short lock and posts to the tray window.
void stepAside(int reason, const std::string& exe);

// Removes the tray icon and ends the message loop, so the program ends with exit code 0; ends
// the process at once when the tray window does not exist yet. Any task may call it.
void quitApp();

// On the tray thread: the tray's context menu at the cursor (the switch's right click uses it).
void showTrayMenu();

}  // namespace ui
