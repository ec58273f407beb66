#pragma once
// What typing in every app asks of the system: key states, the window in front and its focused
// control, posting to the tray window, the keyboard layout, and sending one batch of synthetic key
// events. desktop_win.cpp answers with Win32; the tests drive a scripted fake that also models the
// target application's text.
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
              kControl = 17, kMenu = 18, kCapital = 20, kSpace = 32, kLeft = 37, kLwin = 91, kRwin = 92,
              kNumpad0 = 96, kScroll = 145, kLshift = 160, kRshift = 161, kLcontrol = 162, kLmenu = 164;
}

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
  // All events in one call, so nothing the user types can land between them.
  virtual void send(const std::vector<input>& batch) = 0;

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
