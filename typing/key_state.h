#pragma once
// The key states both the key handler and the injectors read through the Desktop.
#include "typing/desktop.h"

namespace typing {

// The high bit of the asynchronous state.
inline bool keyDown(Desktop& d, int vkCode) { return (d.asyncKeyState(vkCode) & 0x8000) != 0; }

// Ctrl, Alt or a Windows key is down now.
inline bool sysModDown(Desktop& d) {
  return keyDown(d, vk::kControl) || keyDown(d, vk::kMenu) || keyDown(d, vk::kLwin) || keyDown(d, vk::kRwin);
}

// A mouse button is down or was pressed since the previous call. All three buttons are read every
// time, so each click is seen once.
inline bool clickedSinceLastKey(Desktop& d) {
  bool clicked = false;
  for (int b : {vk::kLbutton, vk::kRbutton, vk::kMbutton})
    if ((d.asyncKeyState(b) & 0x8001) != 0) clicked = true;
  return clicked;
}

}  // namespace typing
