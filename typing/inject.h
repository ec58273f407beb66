#pragma once
// Typing into another application: the difference between what it shows and what it should show,
// as one batch of synthetic key events. apply types Unicode characters; applyKeys types real key
// strokes and Alt codes, for programs that ignore Unicode events. The event lists are built by
// pure functions; the Desktop sends them.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "typing/desktop.h"
#include "typing/key_handler.h"

namespace typing {

// In the extra-information field of every event the program sends.
constexpr std::uint64_t injectionTag = 0x514F4C55;

// The Windows-1252 byte of a character at 0x80-0x9F of that code page, or -1.
int cp1252Byte(char32_t c);

// Backspaces for old's UTF-16 units after the common prefix, then new's units as Unicode events.
std::vector<input> applyEvents(std::string_view oldText, std::string_view newText);

// What applyKeys reads from the system before building its events.
struct keysContext {
  bool leftShift = false;  // held by the user now
  bool rightShift = false;
  bool capsLock = false;
  std::function<std::int16_t(char16_t)> vkScan;  // VkKeyScanEx in the target's layout
};
// The same in code points, as key strokes where the layout has a plain key, else as Alt codes of
// the character's Windows-1252 byte, else as Unicode events; held Shift keys are let go around it.
std::vector<input> applyKeysEvents(std::string_view oldText, std::string_view newText,
                                   const keysContext& ctx);

// false with nothing sent while Ctrl, Alt or a Windows key is down; otherwise true, also when
// there was nothing to send.
bool apply(Desktop& d, std::string_view oldText, std::string_view newText);
bool applyKeys(Desktop& d, std::string_view oldText, std::string_view newText, Window target);

// The key handler's choice: key strokes when the word's rule says so, else Unicode. The caller
// holds keyLock.
bool typeOut(keyHandler& kh, std::string_view oldText, std::string_view newText);

// Types a finished text (and a space) into the window the user worked in last, bringing it to the
// front first. false when the text is only white space or no window is known.
bool typeIntoTarget(keyHandler& kh, std::string_view text);

// Brings a window to the front with the keyboard; failing to is not detected.
void focusWindow(Desktop& d, Window w);

}  // namespace typing
