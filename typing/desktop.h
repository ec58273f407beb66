#pragma once
// What typing in every app asks of the system: key states, the window in front and its focused
// control, posting to the tray window, the keyboard layout, and sending one batch of synthetic key
// events. desktop_win.cpp answers with Win32; the tests drive a scripted fake that also models the
// target application's text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace typing {

using Window = std::uintptr_t;  // a window handle as a number; 0 is none
using Layout = std::uintptr_t;  // a keyboard layout handle as a number

// One synthetic keyboard event, field for field the keyboard form of the system's INPUT record.
struct input {
  std::uint32_t typ = 1;   // keyboard input
  std::uint16_t vk = 0;    // virtual-key code, 0 for a Unicode event
  std::uint16_t scan = 0;  // the UTF-16 code unit of a Unicode event
  std::uint32_t flags = 0;
  std::uint32_t time = 0;  // the system stamps the time
  std::uint64_t extra = 0;

  bool operator==(const input&) const = default;
};

constexpr std::uint32_t kKeyUpFlag = 2;
constexpr std::uint32_t kUnicodeFlag = 4;

// Virtual-key codes the handler and the injectors name.
namespace vk {
constexpr int kLbutton = 1, kRbutton = 2, kMbutton = 4, kBack = 8, kTab = 9, kEnter = 13, kShift = 16,
              kControl = 17, kMenu = 18, kCapital = 20, kEscape = 27, kSpace = 32, kLeft = 37, kLwin = 91,
              kRwin = 92, kNumpad0 = 96, kScroll = 145, kLshift = 160, kRshift = 161, kLcontrol = 162,
              kLmenu = 164;
}

// The caret of a focused control in screen pixels: the window that draws it, its left edge and the
// top of its line.
struct caretSpot {
  bool known = false;
  Window owner = 0;
  std::int32_t x = 0, top = 0;
  bool operator==(const caretSpot&) const = default;
};

// Reasons the key handler steps aside for a target.
enum class stepAside : std::uint8_t { kNone, kPassword, kElevated, kConsole, kExcluded };

// What the key handler needs to know about the window in front before it types there.
struct targetKind {
  bool elevated = false;  // a process of higher integrity, or one that cannot be opened for query
  bool console = false;   // a console window: it drops Unicode events
  std::uint32_t process = 0;
  std::string exeName;  // the executable's file name, "" when unknown
  bool operator==(const targetKind&) const = default;
};

// Window messages the key handler posts to the tray window.
constexpr std::uint32_t kWmHotkey = 0x0312;

struct Desktop {
  // The asynchronous key state: 0x8000 while the key is down, 0x0001 when it was pressed since the
  // previous query (reading clears that bit).
  virtual std::uint16_t asyncKeyState(int vk) = 0;
  virtual bool capsLockOn() = 0;  // the toggle bit of Caps Lock's key state
  virtual Window foreground() = 0;
  // The control with the keyboard focus in the thread that owns w; 0 when that cannot be read.
  virtual Window focusOf(Window w) = 0;
  virtual std::string title(Window w) = 0;  // UTF-8
  // Posts to the tray window; dropped while there is none.
  virtual void postToTray(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // All events in one call, so nothing the user types can land between them. Answers how many
  // went in (fewer when the system blocked the batch or part of it).
  virtual std::size_t send(const std::vector<input>& batch) = 0;

  // Whether a mouse button went down, or the screen was touched or tapped with a pen, since the
  // previous call; the call clears it.
  virtual bool clickedSinceLastKey() = 0;
  // Where the focused control of w shows its caret; known is false when that cannot be read.
  virtual caretSpot caret(Window w) = 0;
  // The program behind a window: whether typing must leave it alone, and its executable's name
  // for the exclusion list. Asked when another window comes to the front.
  virtual targetKind targetOf(Window w) = 0;
  // The focused control hides what is typed (a password field). Asked at every key: cheap, and
  // no message is sent to the window.
  virtual bool password(Window w, Window focus) = 0;
  // The character a key gives in the layout with this Shift state, without touching the keyboard
  // state (a dead key answers its own character); 0 for none.
  virtual char16_t keyText(std::uint32_t vkCode, bool shift, Layout layout) = 0;
  // The window still exists, and it is minimised.
  virtual bool exists(Window w) = 0;
  virtual bool minimised(Window w) = 0;

  // The keyboard layout of the thread that owns w, and the key that types a character there
  // (VkKeyScanEx: low byte the key, bit 0x100 Shift, 0x200 Ctrl, 0x400 Alt; -1 for none).
  virtual Layout keyboardLayout(Window w) = 0;
  virtual std::int16_t vkKeyScan(char16_t c, Layout layout) = 0;

  // Bringing a window to the front.
  virtual std::uint32_t currentThread() = 0;
  virtual std::uint32_t threadOf(Window w) = 0;  // 0 when unknown
  virtual void attachInput(std::uint32_t from, std::uint32_t to, bool attach) = 0;
  virtual void bringToTop(Window w) = 0;
  virtual void setForeground(Window w) = 0;
  virtual void sleepMs(int ms) = 0;

  virtual ~Desktop() = default;
};

// Win32 shell only (desktop_win.cpp). trayWindow gives the tray window, 0 before it exists.
std::unique_ptr<Desktop> windowsDesktop(std::function<Window()> trayWindow);

}  // namespace typing
