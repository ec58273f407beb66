/*
 * Turns the switch's state and DPI into numbers and shapes, with no drawing or window calls of its
 * own. A DPI becomes metrics, metrics and the on state become a layout, and the picture combines
 * that layout with the colours into a list whose order is the painting order. Hit testing uses the
 * same layout, so it must be given the metrics and on state last painted. A drag keeps its state
 * in the caller's dragState: a press fills it, moves read it, and a release or cancel ends it.
 */
#include "ui/switch_geom.h"

#include "base/catalog.h"

namespace ui {
namespace {

// The cast truncates toward zero, so this rounds properly only for values that are not negative:
// 22.5 gives 23.
int roundHalfUp(double v) { return int(v + 0.5); }

switchShape pillAt(std::uint32_t colour, double x, double y, double w, double h) {
  switchShape s;
  s.what = switchShape::kPill;
  s.colour = colour;
  s.x = x, s.y = y, s.w = w, s.h = h;
  return s;
}

switchShape circleAt(std::uint32_t colour, double x, double y, double d) {
  switchShape s = pillAt(colour, x, y, d, d);
  s.what = switchShape::kCircle;
  return s;
}

switchShape textIn(std::uint32_t colour, double x, double y, double w, double h, std::string_view label,
                   bool bold, double size) {
  switchShape s = pillAt(colour, x, y, w, h);
  s.what = switchShape::kText;
  s.label = label;
  s.bold = bold;
  s.size = size;
  return s;
}

}  // namespace

// At 144 DPI the scale is 1.5 and the size 198 by 72.
switchMetrics setScale(int dpi) {
  if (dpi <= 0) dpi = 96;
  switchMetrics m;
  m.scale = dpi / 96.0;
  m.w = roundHalfUp(132 * m.scale);
  m.h = roundHalfUp(48 * m.scale);
  return m;
}

bool onScreen(int x, int y, const screenRect& v) {
  // 64-bit sums: a corrupt settings file may hold corners near the 32-bit limits.
  const std::int64_t l = v.left, t = v.top;
  // The corner may lie up to 20 pixels beyond the left or top edge, but must leave over 40 pixels
  // to the right edge and over 30 to the bottom. On a 1920 by 1080 screen at (0, 0), x runs from
  // -20 to 1879 and y from -20 to 1049.
  return l - 20 <= x && x < l + v.width - 40 && t - 20 <= y && y < t + v.height - 30;
}

switchPoint defaultPlace(const screenRect& work, const switchMetrics& m) {
  const int margin = roundHalfUp(18 * m.scale);
  return {work.left + work.width - m.w - margin, work.top + work.height - m.h - margin};
}

bool legacyOutput(const switchView& v) {
  // "legacy" forces the old encoding and "auto" follows the flag of the language's group; with
  // another mode the answer is false.
  const auto wants = [&](bool autoOld) { return v.mode == "legacy" || (v.mode == "auto" && autoOld); };
  if (catalog::hasLegacyKn(v.lang)) return wants(v.autoOldKn);
  if (catalog::hasLegacyDev(v.lang)) return wants(v.autoOldDev);
  return false;
}

switchColours coloursFor(const switchView& v) {
  // Off is tested first, so a legacy mode shows only while typing is on.
  if (!v.on) return {0xF0373C48, 0xFF969EAC, 0, 0xFF282C36, 0xFFCBD2DE, "OFF"};
  if (legacyOutput(v)) return {0xFFD97706, 0xFFFFFFFF, 0xFFFDBA74, 0xFFB45309, 0xFFFFFFFF, "OLD"};
  return {0xFF16A34A, 0xFFFFFFFF, 0xFF86EFAC, 0xFF15803D, 0xFFFFFFFF, "ON"};
}

std::string_view knobGlyph(std::string_view lang) {
  const std::string_view g = catalog::switchGlyph(lang);
  return g.empty() ? "ಕ" : g;
}

// At scale 1 the body is 126 by 41 and the knob 31 across, with its left edge at 93 when on and 8
// when off.
switchLayout layoutFor(const switchMetrics& mt, bool on) {
  const double s = mt.scale;
  switchLayout l;
  l.m = 3 * s;
  l.bw = mt.w - 2 * l.m;
  l.bh = mt.h - 2 * l.m - s;  // the shadow takes the last s below the body
  l.kd = l.bh - 10 * s;
  l.ky = l.m + 5 * s;
  l.kx = on ? l.m + l.bw - 5 * s - l.kd : l.m + 5 * s;
  return l;
}

std::vector<switchShape> switchPicture(const switchView& v, const switchMetrics& mt) {
  const double s = mt.scale;
  const switchLayout l = layoutFor(mt, v.on);
  const switchColours c = coloursFor(v);
  std::vector<switchShape> out;

  // A soft shadow: three black pills, the widest and faintest first.
  for (int n = 3; n >= 1; --n) {
    const double k = n * s;
    // Integer division: alpha is 14, 17 and 26 for n = 3, 2 and 1, and the overlapping pills
    // darken toward the body.
    const std::uint32_t alpha = std::uint32_t(18 / n + 8);
    out.push_back(pillAt(alpha << 24, l.m - 0.3 * k, l.m + 0.6 * k, l.bw + 0.6 * k, l.bh + 0.4 * k));
  }
  out.push_back(pillAt(c.body, l.m, l.m, l.bw, l.bh));
  if (c.halo != 0) out.push_back(circleAt(c.halo, l.kx - 2.5 * s, l.ky - 2.5 * s, l.kd + 5 * s));
  out.push_back(circleAt(c.knob, l.kx, l.ky, l.kd));
  out.push_back(textIn(c.glyph, l.kx, l.ky - 0.06 * l.kd, l.kd, l.kd, knobGlyph(v.lang), true, 0.62 * l.kd));
  // The arrow's box covers the knob from 52% to 98% of its height, under the raised glyph.
  out.push_back(textIn(c.glyph, l.kx, l.ky + 0.52 * l.kd, l.kd, 0.46 * l.kd, "▾", false, 0.3 * l.kd));
  // The label takes the side of the body that the knob leaves free.
  if (v.on) {
    out.push_back(textIn(c.label, l.m, l.m, l.kx - l.m, l.bh, c.labelText, true, 15 * s));
  } else {
    const double right = l.kx + l.kd;
    out.push_back(textIn(c.label, right, l.m, l.m + l.bw - right, l.bh, c.labelText, true, 15 * s));
  }
  return out;
}

// Tests the knob's bounding square, so its corners outside the circle count as knob too.
bool onKnob(const switchLayout& l, int x, int y) {
  return l.kx - 2 <= x && x <= l.kx + l.kd + 2 && l.ky - 2 <= y && y <= l.ky + l.kd + 2;
}

void dragPress(dragState& d, switchPoint cursor, switchPoint corner) {
  d.dragging = true;
  d.moved = false;
  d.cursorAtPress = cursor;
  d.cornerAtPress = corner;
}

std::optional<switchPoint> dragMove(dragState& d, switchPoint cursor, double scale) {
  if (!d.dragging) return std::nullopt;
  const std::int64_t dx = std::int64_t(cursor.x) - d.cursorAtPress.x;
  const std::int64_t dy = std::int64_t(cursor.y) - d.cursorAtPress.y;
  // The radius is truncated to whole pixels: 5 at scale 1, 8 at scale 1.5. A move of exactly the
  // radius, such as (3, 4) at scale 1, is not yet a drag.
  const std::int64_t t = std::int64_t(0.5 + 5 * scale);
  // Once set, moved stays set until the next press, so returning to the start is still a drag.
  if (dx * dx + dy * dy > t * t) d.moved = true;
  if (!d.moved) return std::nullopt;
  // Offsets count from the press, not the last move, so errors don't add up.
  return switchPoint{int(d.cornerAtPress.x + dx), int(d.cornerAtPress.y + dy)};
}

pressEnd dragRelease(dragState& d) {
  if (!d.dragging) return pressEnd::kNone;
  // Cleared before returning, so a dragCancel that follows the release yields kNone.
  d.dragging = false;
  return d.moved ? pressEnd::kMoved : pressEnd::kClick;
}

pressEnd dragCancel(dragState& d) {
  if (!d.dragging) return pressEnd::kNone;
  d.dragging = false;
  return d.moved ? pressEnd::kMoved : pressEnd::kNone;
}

std::vector<langItem> langMenu(std::string_view currentLang) {
  std::vector<langItem> items;
  for (std::size_t i = 0; i < catalog::kLangOrder.size(); ++i) {
    const std::string_view code = catalog::kLangOrder[i];
    items.push_back({kLangMenuFirstId + int(i), catalog::langName(code), code == currentLang});
  }
  return items;
}

std::optional<std::string_view> langMenuChoice(int id) {
  const int i = id - kLangMenuFirstId;
  // The sign is checked before the cast to size_t, which would turn a negative index into a huge
  // one.
  if (i < 0 || i >= int(catalog::kLangOrder.size())) return std::nullopt;
  return catalog::kLangOrder[std::size_t(i)];
}

}  // namespace ui
