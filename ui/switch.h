#pragma once
// The on-screen ON/OFF switch: a small always-on-top window on the tray thread.
#include <cstdint>

namespace ui {

// Posted to the switch window (not the tray window) to have it drawn again.
constexpr unsigned WM_SWITCH_REDRAW = 0x405;  // WM_USER + 5

// Creates the switch window on the calling (tray) thread, shown when showSwitch is set.
void createSwitch();
// On the tray thread, after any state change: shows, hides or redraws the switch.
void refreshSwitch();
// The switch window's handle as a number; 0 while there is none.
std::uintptr_t switchWindow();

}  // namespace ui
