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

}  // namespace typing
