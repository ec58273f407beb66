#pragma once
// The on-screen switch's portable side: its size at a given DPI, where it goes, what it shows in
// each state (as a list of shapes to paint), where a click lands, how a press becomes a drag or a
// click, and the knob's language menu. switch_win.cpp turns these into a layered window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The switch's scale and pixel size for the DPI of its monitor (0: unknown, taken as 96).
struct switchMetrics {
  double scale = 1.0;
  int w = 132;
  int h = 48;
  bool operator==(const switchMetrics&) const = default;
};
switchMetrics setScale(int dpi);

struct screenRect {
  int left = 0, top = 0, width = 0, height = 0;
};
// Whether a saved top-left corner is still on the virtual screen (all monitors together).
bool onScreen(int x, int y, const screenRect& virtualScreen);

struct switchPoint {
  int x = 0, y = 0;
  bool operator==(const switchPoint&) const = default;
};
// The bottom right of the work area (the desktop without the taskbar), a margin from both edges.
switchPoint defaultPlace(const screenRect& workArea, const switchMetrics& m);

// What the switch shows depends on these.
struct switchView {
  bool on = false;
  std::string lang = "kn";
  std::string mode = "auto";
  bool autoOldKn = false;
  bool autoOldDev = false;
};
// Whether the output is currently in a legacy font encoding (the tray tooltip's rule).
bool legacyOutput(const switchView& v);

// Colours as ARGB, alpha in the top byte. A halo of 0 is none.
struct switchColours {
  std::uint32_t body = 0, knob = 0, halo = 0, glyph = 0, label = 0;
  std::string_view labelText;
  bool operator==(const switchColours&) const = default;
};
switchColours coloursFor(const switchView& v);

// The glyph on the knob: the language's switch glyph, or "ಕ" for a language without one.
std::string_view knobGlyph(std::string_view lang);

// Where the parts lie, in pixels from the window's top-left corner.
struct switchLayout {
  double m = 0;           // inset of the body
  double bw = 0, bh = 0;  // body size
  double kx = 0, ky = 0;  // knob's top-left corner
  double kd = 0;          // knob diameter
};
switchLayout layoutFor(const switchMetrics& m, bool on);

// One thing to paint, in painting order. Pills and circles use x, y, w, h (a circle's w is its
// diameter); text is centred in the box (x, y, w, h) at `size` pixels.
struct switchShape {
  enum kind { kPill, kCircle, kText } what = kPill;
  std::uint32_t colour = 0;
  double x = 0, y = 0, w = 0, h = 0;
  std::string_view label;  // the text of a text shape
  bool bold = false;
  double size = 0;
};
inline constexpr const char* kSwitchFont = "Nirmala UI";
inline constexpr const char* kSwitchFallbackFont = "Segoe UI";
std::vector<switchShape> switchPicture(const switchView& v, const switchMetrics& m);

// A click at (x, y) from the window's top-left corner falls on the knob (with 2 pixels to spare
// around it, bounds included) rather than on the body.
bool onKnob(const switchLayout& l, int x, int y);

// A press of the left button, followed by moves and the release. Positions in screen pixels.
struct dragState {
  bool dragging = false;
  bool moved = false;
  switchPoint cursorAtPress;
  switchPoint cornerAtPress;
};
void dragPress(dragState& d, switchPoint cursor, switchPoint corner);
// A move: where the window's top-left corner goes now, or none while the cursor has not yet left
// a circle of 5 pixels (at 96 DPI) around where it was pressed, and when no press is going on.
std::optional<switchPoint> dragMove(dragState& d, switchPoint cursor, double scale);
enum class pressEnd { kNone, kClick, kMoved };
// The release: a click when the cursor never left the circle, moved when the window was dragged.
pressEnd dragRelease(dragState& d);
// The press ended without a release reaching the switch (the mouse capture was taken away): a
// drag keeps where it got to; a press that had not moved is no click.
pressEnd dragCancel(dragState& d);

// The knob's language menu: every catalogue language in catalogue order, ids from 100.
inline constexpr int kLangMenuFirstId = 100;
struct langItem {
  int id = 0;
  std::string_view text;
  bool checked = false;
  bool operator==(const langItem&) const = default;
};
std::vector<langItem> langMenu(std::string_view currentLang);
// The language of a chosen id; none for 0 (dismissed) and ids outside the menu.
std::optional<std::string_view> langMenuChoice(int id);

}  // namespace ui
