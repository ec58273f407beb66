/*
 * Works out the size and place of a strip of numbered candidates and passes requests between
 * threads; the window is reached only through callbacks. Geometry flows one way: stripScale gives
 * pixel sizes, layoutStrip turns measured widths into cells, stripAnchor picks a rectangle and
 * placeStrip fits the strip beside it. stripQueue and caretAsks are one-place mailboxes, each
 * under its own mutex, and serveStrip empties the first to drive the board and the callbacks.
 * stripCarets takes no lock, so its calls must stay on one thread.
 */
#include "ui/strip.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

int textScalePercent(std::uint32_t registryValue, bool present) {
  // Out-of-range values are not clamped to the nearer end: 300 gives 100, not 225.
  return present && registryValue >= 100 && registryValue <= 225 ? int(registryValue) : 100;
}

stripMetrics stripScale(int dpi, int textPercent) {
  const double scale = (dpi > 0 ? dpi : 96) / 96.0;
  const int percent = textScalePercent(std::uint32_t(std::max(textPercent, 0)), true);
  const auto px = [scale](double v) { return int(std::lround(v * scale)); };
  stripMetrics m;
  m.scale = scale;
  // Rounded once, after both factors: 144 dpi and 150 percent give 18 * 1.5 * 1.5 = 40.5, so 41
  // pixels.
  m.fontPx = int(std::lround(18.0 * scale * percent / 100.0));
  m.padX = px(6);
  m.padY = px(3);
  m.gap = px(10);
  m.numberGap = px(3);
  m.caretGap = px(4);
  return m;
}

stripLayout layoutStrip(const std::vector<int>& textWidths, int numberWidth, int lineHeight,
                        const stripMetrics& m) {
  stripLayout l;
  int x = m.padX;
  // With padX 6, gap 10, numberGap 3, a number width of 8 and texts of 40 and 30, the first cell
  // has its number at 6, text at 17 and right edge at 57; the second has 67, 78 and 108, and the
  // strip is 114 wide.
  for (std::size_t i = 0; i < textWidths.size() && i < kStripMax; ++i) {
    if (i > 0) x += m.gap;
    stripCell c;
    c.numberX = x;
    c.textX = x + std::max(numberWidth, 0) + m.numberGap;
    c.right = c.textX + std::max(textWidths[i], 0);
    x = c.right;
    l.cells.push_back(c);
  }
  l.w = x + m.padX;
  l.h = std::max(lineHeight, m.fontPx) + 2 * m.padY;
  return l;
}

std::optional<stripRect> stripAnchor(std::optional<stripRect> threadCaret, std::optional<stripRect> uiaCaret,
                                     std::optional<stripRect> focusWindow) {
  // A caret of zero width is normal (a thin line drawn later); one without height is not there.
  const auto usable = [](const std::optional<stripRect>& r) { return r && r->height() > 0; };
  if (usable(threadCaret)) return threadCaret;
  if (usable(uiaCaret)) return uiaCaret;
  if (focusWindow && focusWindow->width() > 0 && focusWindow->height() > 0) {
    // A point at the window's bottom-left corner: with no height of its own, a strip flipped above
    // it lands inside the window.
    return stripRect{focusWindow->left, focusWindow->bottom, focusWindow->left, focusWindow->bottom};
  }
  return std::nullopt;
}

stripPoint placeStrip(const stripRect& anchor, int w, int h, const stripRect& workArea, int caretGap) {
  int y = anchor.bottom + caretGap;
  if (y + h > workArea.bottom) {
    // For a work area from 0 to 100, an anchor from 60 to 80, h 70 and a gap of 4, below would end
    // at 154 and above starts at -14. Neither fits, but 60 pixels above beat 20 below, so above is
    // taken and the clamp then moves it to 0, over the anchor.
    const int above = anchor.top - caretGap - h;
    // Above when it fits there; otherwise whichever side leaves more of it on screen.
    y = above >= workArea.top || anchor.top - workArea.top > workArea.bottom - anchor.bottom ? above : y;
  }
  // The outer max runs last, which is what lets the top edge win over the bottom one; x follows
  // the same order.
  y = std::max(std::min(y, workArea.bottom - h), workArea.top);
  int x = std::max(std::min(anchor.left, workArea.right - w), workArea.left);
  return {x, y};
}

std::vector<std::string_view> stripFontFaces(std::string_view lang) {
  // clang-format off
  struct row { std::string_view lang, script; } const scripts[] = {
      {"kn", "Kannada"},  {"te", "Telugu"},    {"ta", "Tamil"},   {"ml", "Malayalam"},
      {"hi", "Devanagari"}, {"mr", "Devanagari"}, {"ne", "Devanagari"}, {"bn", "Bengali"},
      {"gu", "Gujarati"}, {"pa", "Gurmukhi"},  {"or", "Oriya"},
  };
  // The families by script, in the order they are tried after Nirmala UI.
  struct faces { std::string_view script; std::string_view names[3]; } const families[] = {
      {"Kannada",    {"Noto Sans Kannada UI", "Noto Sans Kannada", "Lohit Kannada"}},
      {"Telugu",     {"Noto Sans Telugu UI", "Noto Sans Telugu", "Lohit Telugu"}},
      {"Tamil",      {"Noto Sans Tamil UI", "Noto Sans Tamil", "Lohit Tamil"}},
      {"Malayalam",  {"Noto Sans Malayalam UI", "Noto Sans Malayalam", "Lohit Malayalam"}},
      {"Devanagari", {"Noto Sans Devanagari UI", "Noto Sans Devanagari", "Lohit Devanagari"}},
      {"Bengali",    {"Noto Sans Bengali UI", "Noto Sans Bengali", "Lohit Bengali"}},
      {"Gujarati",   {"Noto Sans Gujarati UI", "Noto Sans Gujarati", "Lohit Gujarati"}},
      {"Gurmukhi",   {"Noto Sans Gurmukhi UI", "Noto Sans Gurmukhi", "Lohit Gurmukhi"}},
      {"Oriya",      {"Noto Sans Oriya UI", "Noto Sans Oriya", "Lohit Odia"}},
  };
  // clang-format on
  std::vector<std::string_view> out{"Nirmala UI"};
  for (const row& r : scripts) {
    // Codes must match exactly, so "hi-IN" finds no row and gets just the two general families.
    if (r.lang != lang) continue;
    for (const faces& f : families)
      if (f.script == r.script) out.insert(out.end(), std::begin(f.names), std::end(f.names));
  }
  out.push_back("Segoe UI");
  // The views point at string literals, so they outlive the local tables.
  return out;
}

std::string stripTitle(const std::vector<std::string>& cands) {
  std::string t;
  for (std::size_t i = 0; i < cands.size() && i < kStripMax; ++i) {
    if (i > 0) t += "  ";
    // One character is enough only while kStripMax is at most 9.
    t += char('1' + i);
    t += ' ';
    t += cands[i];
  }
  return t;
}

bool stripQueue::post(stripRequest r) {
  std::lock_guard<std::mutex> lock(queueLock);
  // Read before the overwrite: a request that replaces an untaken one returns false, because the
  // wake-up for the first is still owed.
  const bool wake = !waiting.has_value();
  waiting = std::move(r);
  return wake;
}

std::optional<stripRequest> stripQueue::take() {
  std::lock_guard<std::mutex> lock(queueLock);
  // The exchange really empties the slot. Merely moving the value out would leave the optional
  // engaged, and the next post would report that no wake-up is needed.
  return std::exchange(waiting, std::nullopt);
}

bool stripQueue::pending() {
  std::lock_guard<std::mutex> lock(queueLock);
  return waiting.has_value();
}

void serveStrip(stripQueue& q, typing::stripBoard& board, const stripLinks& links) {
  const std::optional<stripRequest> r = q.take();
  if (!r) return;
  const auto hide = [&] {
    board.clear();
    if (links.hide) links.hide();
  };
  // A missing enabled link counts as allowed, while a missing candidatesFor leads to hiding.
  if (!r->show || !links.candidatesFor || (links.enabled && !links.enabled())) {
    hide();
    return;
  }
  // Runs with the queue unlocked, since take has already returned, so the key handler can post
  // meanwhile.
  std::vector<std::string> cands = links.candidatesFor(r->word.keys, r->word.lang);
  // Ranking took a while and the user typed on: the candidates are for a word no longer there.
  if (q.pending()) return;
  if (cands.size() > kStripMax) cands.resize(kStripMax);
  if (cands.empty()) {
    hide();
    return;
  }
  // The list is already trimmed here, so the board and the window get the same candidates.
  board.publish(r->word.word, cands);
  if (links.show) links.show(r->word, cands);
}

void caretAsks::post(caretAsk a) {
  {
    std::lock_guard<std::mutex> lock(askLock);
    if (closed) return;
    waiting = a;
  }
  // Notified after the lock is released, so the woken worker does not run straight into a held
  // mutex.
  askReady.notify_one();
}

std::optional<caretAsk> caretAsks::wait() {
  std::unique_lock<std::mutex> lock(askLock);
  // The predicate also catches a question posted or a close made before the wait began, whose
  // notification nobody heard.
  askReady.wait(lock, [this] { return closed || waiting.has_value(); });
  if (closed) return std::nullopt;
  return std::exchange(waiting, std::nullopt);
}

void caretAsks::close() {
  {
    std::lock_guard<std::mutex> lock(askLock);
    // Closing is final: later posts are dropped and each later wait returns none at once.
    closed = true;
    waiting.reset();
  }
  askReady.notify_all();
}

std::optional<stripRect> stripCarets::known(const caretAsk& a) const {
  // Both word and focus must match, so a caret cached for an earlier word in the same window is
  // not reused.
  for (const entry& e : cache)
    if (e.at == a) return e.caret;
  return std::nullopt;
}

stripCarets::plan stripCarets::showing(std::uint64_t word, std::uintptr_t focus, bool threadCaret) {
  shown = {word, focus};
  fromThread = threadCaret;
  if (threadCaret || word == 0) return {};
  // Asked at every key: the caret moves as the word grows, and the cached place bridges the wait.
  return {known(shown), true};
}

void stripCarets::hidden() {
  // The cache is kept; clearing shown is enough to make answered return none for late answers.
  shown = {};
  fromThread = false;
}

std::optional<stripRect> stripCarets::answered(const caretAnswer& a) {
  if (!a.caret || a.caret->height() <= 0 || a.ask.word == 0) return std::nullopt;
  const auto same = [&](const entry& e) { return e.at.focus == a.ask.focus; };
  // Word numbers only grow: a late answer for an earlier word does not replace a newer one.
  const auto it = std::find_if(cache.begin(), cache.end(), same);
  if (it != cache.end() && it->at.word > a.ask.word) return std::nullopt;
  // Erasing and appending keeps one entry per window with the newest last, so the front is the one
  // to drop beyond kWindows. An answer for the same word replaces its older caret.
  cache.erase(std::remove_if(cache.begin(), cache.end(), same), cache.end());
  cache.push_back({a.ask, *a.caret});
  if (cache.size() > kWindows) cache.erase(cache.begin());
  // Checked after caching, so an answer that may not move the strip now can still serve a later
  // showing of that word.
  if (fromThread || !(a.ask == shown)) return std::nullopt;
  return a.caret;
}

std::optional<stripRect> stripCarets::current() const {
  if (fromThread || shown.word == 0) return std::nullopt;
  return known(shown);
}

}  // namespace ui
