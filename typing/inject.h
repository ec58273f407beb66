#pragma once
// Typing into another application: the difference between what it shows and what it should show,
// as one batch of synthetic key events. apply types Unicode characters; applyKeys types real key
// strokes and Alt codes, for programs that ignore Unicode events. The event lists are built by
// pure functions; the Desktop sends them. Nothing here knows about words or the key handler: the
// callers say what to type, how, and where.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "typing/desktop.h"

namespace typing {

// In the extra-information field of every event the program sends.
constexpr std::uint64_t kInjectionTag = 0x514F4C55;

// The Windows-1252 byte of a character at 0x80-0x9F of that code page, or -1.
int cp1252Byte(char32_t c);

// How text goes in: Unicode events, or key strokes and Alt codes.
enum class typeBy : std::uint8_t { kUnicode, kKeys };

// One change at the caret: so many Backspaces, then new text. Unicode events count UTF-16 units,
// so the text may begin with the second half of a surrogate pair whose first half stays; key
// strokes count code points, and the text then always holds whole ones.
struct textEdit {
  std::size_t erase = 0;  // Backspaces
  std::u16string insert;
  typeBy by = typeBy::kUnicode;
  Window target = 0;  // whose keyboard layout the key strokes follow
  bool operator==(const textEdit&) const = default;
};

// The edit that turns oldText into newText: what follows their common prefix, in by's units.
textEdit editBetween(std::string_view oldText, std::string_view newText, typeBy by, Window target = 0);

// Backspaces, then the units as Unicode events.
std::vector<input> applyEvents(std::size_t erase, std::u16string_view units);
// The same for old's UTF-16 units after the common prefix and new's units after it.
std::vector<input> applyEvents(std::string_view oldText, std::string_view newText);

// What applyKeys reads from the system before building its events.
struct keysContext {
  bool leftShift = false;  // held by the user now
  bool rightShift = false;
  bool capsLock = false;
  std::function<std::int16_t(char16_t)> vkScan;  // VkKeyScanEx in the target's layout
};
// Backspaces, then the characters as key strokes where the layout has a plain key, else as Alt
// codes of the character's Windows-1252 byte, else as Unicode events; held Shift keys are let go
// around it.
std::vector<input> applyKeysEvents(std::size_t erase, std::u32string_view chars, const keysContext& ctx);
// The same in code points after the common prefix of the two texts.
std::vector<input> applyKeysEvents(std::string_view oldText, std::string_view newText,
                                   const keysContext& ctx);

// false with nothing sent while Ctrl, Alt or a Windows key is down, and false when the system took
// fewer events than were sent; otherwise true, also when there was nothing to send.
bool apply(Desktop& d, const textEdit& edit);
bool apply(Desktop& d, std::string_view oldText, std::string_view newText);
bool applyKeys(Desktop& d, std::string_view oldText, std::string_view newText, Window target);

// Brings a window to the front with the keyboard; failing to is not detected.
void focusWindow(Desktop& d, Window w);

}  // namespace typing
