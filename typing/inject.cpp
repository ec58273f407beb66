/*
 * Turns a change from one text to another into synthetic key events and hands them to the Desktop
 * as one batch. Both ways of typing start from an edit, a count of Backspaces plus new text, and
 * apply picks the event builder by the edit's typeBy. The builders only append to a vector, whose
 * order is the order typed; the key-stroke builder also depends on Shift, Caps Lock and the
 * layout, which apply reads just before building. Events made here carry kInjectionTag, by which
 * the keyboard hook lets them past the key handler.
 */
#include "typing/inject.h"

#include <array>
#include <string>

#include "base/u16.h"
#include "base/utf8.h"
#include "typing/key_state.h"

namespace typing {
namespace {

// The characters Windows-1252 places at 0x80-0x9F; 0 where the code page leaves a byte unused.
// clang-format off
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};
// clang-format on

input keyEvent(std::uint16_t vkCode, bool up) {
  input e;
  e.vk = vkCode;
  e.flags = up ? kKeyUpFlag : 0;
  e.extra = kInjectionTag;
  return e;
}

void stroke(std::vector<input>& out, std::uint16_t vkCode) {
  out.push_back(keyEvent(vkCode, false));
  out.push_back(keyEvent(vkCode, true));
}

// The unit travels in scan, and kUnicodeFlag is what stops the Windows send from replacing a zero
// scan with a key's scan code.
void unicodeUnit(std::vector<input>& out, char16_t unit) {
  input e;
  e.scan = unit;
  e.flags = kUnicodeFlag;
  e.extra = kInjectionTag;
  out.push_back(e);
  e.flags = kUnicodeFlag | kKeyUpFlag;
  out.push_back(e);
}

void unicodeChar(std::vector<input>& out, char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    // Each surrogate half goes out as its own press and release: U+1F600 leaves 0xF600, giving
    // 0xD83D and then 0xDE00.
    c -= 0x10000;
    unicodeUnit(out, char16_t(0xD800 + (c >> 10)));
    unicodeUnit(out, char16_t(0xDC00 + (c & 0x3FF)));
  } else {
    unicodeUnit(out, char16_t(c));
  }
}

template <typename S>
std::size_t commonPrefix(const S& a, const S& b) {
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  return p;
}

bool isLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The byte an Alt code types for c, or -1.
int altByte(char32_t c) {
  // From 0xA0 to 0xFF the Windows-1252 byte equals the code point, so é (U+00E9) gives 233; the
  // euro sign U+20AC needs the table and gives 128.
  if (c >= 128 && c <= 255) return int(c);
  if (int b = cp1252Byte(c); b >= 0) return b;
  if (c >= 32 && c <= 126) return int(c);
  return -1;
}

// Alt stays down across all four numpad digits, and the character appears when it is released. The
// leading 0 makes Windows read the number in the ANSI code page instead of the OEM one: 233 is
// typed as 0, 2, 3, 3.
void altCode(std::vector<input>& out, int b) {
  out.push_back(keyEvent(vk::kMenu, false));
  for (int digit : {0, b / 100, (b / 10) % 10, b % 10}) stroke(out, std::uint16_t(vk::kNumpad0 + digit));
  out.push_back(keyEvent(vk::kMenu, true));
}

// Code points as UTF-16 units and back; the texts come from UTF-8, so they hold no surrogates.
std::u16string unitsOf(std::u32string_view cps) {
  std::u16string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::u32string codePointsOf(std::u16string_view units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // The ++i consumes the second half, so a pair yields one code point; a half without its
    // partner passes through unchanged.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

// true when the system took every event.
bool sendIfAny(Desktop& d, const std::vector<input>& events) {
  return events.empty() || d.send(events) == events.size();
}

}  // namespace

int cp1252Byte(char32_t c) {
  // Zeros in the table mark unused bytes, so without this check character 0 would match one and
  // return 0x81.
  if (c == 0) return -1;
  for (std::size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c) return int(0x80 + i);
  return -1;
}

textEdit editBetween(std::string_view oldText, std::string_view newText, typeBy by, Window target) {
  textEdit e;
  e.by = by;
  e.target = target;
  if (by == typeBy::kKeys) {
    const std::u32string o = text::fromUtf8(oldText), n = text::fromUtf8(newText);
    const std::size_t p = commonPrefix(o, n);
    e.erase = o.size() - p;
    e.insert = unitsOf(std::u32string_view(n).substr(p));
  } else {
    // Comparing units lets two characters share a first surrogate: U+1F600 to U+1F601 erases one
    // unit and inserts only 0xDE01, where the key-stroke branch erases one code point and inserts
    // both units.
    const std::u16string o = text::toUtf16(oldText), n = text::toUtf16(newText);
    const std::size_t p = commonPrefix(o, n);
    e.erase = o.size() - p;
    e.insert = n.substr(p);
  }
  return e;
}

std::vector<input> applyEvents(std::size_t erase, std::u16string_view units) {
  std::vector<input> out;
  out.reserve(2 * (erase + units.size()));
  for (std::size_t i = 0; i < erase; ++i) stroke(out, vk::kBack);
  for (char16_t u : units) unicodeUnit(out, u);
  return out;
}

std::vector<input> applyEvents(std::string_view oldText, std::string_view newText) {
  const textEdit e = editBetween(oldText, newText, typeBy::kUnicode);
  return applyEvents(e.erase, e.insert);
}

std::vector<input> applyKeysEvents(std::size_t erase, std::u32string_view chars, const keysContext& ctx) {
  std::vector<input> out;
  // A held Shift is released before the Backspaces, so that it modifies neither them nor the
  // strokes and Alt codes after them.
  if (ctx.leftShift) out.push_back(keyEvent(vk::kLshift, true));
  if (ctx.rightShift) out.push_back(keyEvent(vk::kRshift, true));
  for (std::size_t i = 0; i < erase; ++i) stroke(out, vk::kBack);
  for (const char32_t c : chars) {
    if (c >= 32 && c <= 126 && ctx.vkScan) {
      const std::int16_t r = ctx.vkScan(char16_t(c));
      // The low byte is the virtual key and the high byte its modifiers: 0x100 Shift, 0x200 Ctrl,
      // 0x400 Alt. Characters needing Ctrl or Alt, such as @ on a German layout (AltGr+Q), fall
      // through to an Alt code, here 0064.
      if (r != -1 && (r & 0x600) == 0) {
        bool needShift = (r & 0x100) != 0;
        // Caps Lock inverts Shift for letters only: with it on, A is typed without Shift and a
        // with it, while digits and punctuation keep the layout's answer.
        if (isLetter(c) && ctx.capsLock) needShift = !needShift;
        if (needShift) out.push_back(keyEvent(vk::kShift, false));
        stroke(out, std::uint16_t(r & 0xFF));
        if (needShift) out.push_back(keyEvent(vk::kShift, true));
        continue;
      }
    }
    if (int b = altByte(c); b >= 0) {
      altCode(out, b);
    } else {
      unicodeChar(out, c);
    }
  }
  if (ctx.leftShift) out.push_back(keyEvent(vk::kLshift, false));
  if (ctx.rightShift) out.push_back(keyEvent(vk::kRshift, false));
  // Only the held Shift keys let go and pressed again: nothing to type.
  if (out.size() == std::size_t(ctx.leftShift) * 2 + std::size_t(ctx.rightShift) * 2) out.clear();
  return out;
}

std::vector<input> applyKeysEvents(std::string_view oldText, std::string_view newText,
                                   const keysContext& ctx) {
  const std::u32string o = text::fromUtf8(oldText), n = text::fromUtf8(newText);
  const std::size_t p = commonPrefix(o, n);
  return applyKeysEvents(o.size() - p, std::u32string_view(n).substr(p), ctx);
}

bool apply(Desktop& d, const textEdit& edit) {
  // A held Ctrl, Alt or Windows key would combine with the strokes and turn them into shortcuts,
  // so this check comes before anything is erased.
  if (sysModDown(d)) return false;
  if (edit.by == typeBy::kUnicode) {
    return sendIfAny(d, applyEvents(edit.erase, edit.insert));
  }
  keysContext ctx;
  const Layout layout = d.keyboardLayout(edit.target);
  ctx.leftShift = keyDown(d, vk::kLshift);
  ctx.rightShift = keyDown(d, vk::kRshift);
  ctx.capsLock = d.capsLockOn();
  // The lambda holds d by reference, which is fine because ctx does not outlive this call.
  ctx.vkScan = [&d, layout](char16_t c) { return d.vkKeyScan(c, layout); };
  const std::vector<input> events = applyKeysEvents(edit.erase, codePointsOf(edit.insert), ctx);
  if (events.empty()) return true;
  const std::size_t sent = d.send(events);
  if (sent == events.size()) return true;
  // A batch cut short can leave Shift or Alt as its middle had them (a held Shift let go, a Shift
  // or an Alt code's Alt pressed): each such key is put as the whole batch would have left it.
  std::vector<input> restore;
  // For each key, cut is its last event that was sent and whole its last in the full batch. If
  // Shift down, A down, A up, Shift up stops after two events, they differ and Shift up is sent. A
  // key with no event sent yet is left alone, since its state never changed.
  for (const int key : {vk::kShift, vk::kLshift, vk::kRshift, vk::kMenu}) {
    const input* cut = nullptr;
    const input* whole = nullptr;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].vk != key || (events[i].flags & kUnicodeFlag)) continue;
      if (i < sent) cut = &events[i];
      whole = &events[i];
    }
    if (cut && cut != whole) restore.push_back(*whole);
  }
  if (!restore.empty()) d.send(restore);
  // Still false after the restore: the modifiers are put back, but the text may be only partly
  // typed.
  return false;
}

bool apply(Desktop& d, std::string_view oldText, std::string_view newText) {
  return apply(d, editBetween(oldText, newText, typeBy::kUnicode));
}

bool applyKeys(Desktop& d, std::string_view oldText, std::string_view newText, Window target) {
  return apply(d, editBetween(oldText, newText, typeBy::kKeys, target));
}

void focusWindow(Desktop& d, Window w) {
  const Window fg = d.foreground();
  if (w == fg) return;
  const std::uint32_t self = d.currentThread();
  const std::uint32_t fgThread = fg ? d.threadOf(fg) : 0;
  // Windows may refuse a foreground change from a background thread; sharing input with the
  // foreground thread lifts that limit. The flag pairs each attach with one detach, and is false
  // when there is no foreground thread or it is our own.
  const bool attached = fgThread != 0 && fgThread != self;
  if (attached) d.attachInput(self, fgThread, true);
  d.bringToTop(w);
  d.setForeground(w);
  if (attached) d.attachInput(self, fgThread, false);
}

}  // namespace typing
