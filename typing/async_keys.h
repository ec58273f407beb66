#pragma once
// GetAsyncKeyState's low bit ("pressed since the last call") belongs to no caller: any call in the
// process clears it. The key handler needs it to notice a click between two keys, while the caret
// watcher only asks whether a button is held; so every read goes through here, and a read that
// only wants the held bit keeps the other bit for the key handler.
#include <atomic>
#include <cstdint>

namespace typing {

class pressedMemory {
 public:
  // For the key handler: the raw state with the pressed-since bit of this read or of any earlier
  // read that kept it, which is then used up.
  std::uint16_t take(int vk, std::uint16_t raw);
  // For everyone else: whether the key is held now; a pressed-since bit in raw is kept.
  bool held(int vk, std::uint16_t raw);

 private:
  std::atomic<bool> since_[256] = {};
};

// The program's one memory, used by desktop_win.cpp and output_form_win.cpp.
pressedMemory& asyncKeys();

}  // namespace typing
