#pragma once
// The candidate strip's portable side: its size from the candidates' measured widths, the DPI and
// the text scale; where it goes beside the caret; the requests the key handler posts to the tray
// thread; and what the tray thread does with the newest of them. strip_win.cpp is the window.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "typing/strip.h"

namespace ui {

// Posted to the tray window: a strip request is waiting in the queue.
constexpr unsigned WM_APP_STRIP = 0x8005;
// Posted to the strip's window by the UI Automation worker: lParam is a caretAnswer* it gives away.
constexpr unsigned WM_APP_STRIP_CARET = 0x8006;

// The strip's window class; its window text names the candidates, for screen readers.
inline constexpr const wchar_t* kStripClass = L"QOLUStrip";
inline constexpr std::size_t kStripMax = 8;

// Screen pixels, right and bottom exclusive.
struct stripRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left && bottom <= top; }
  bool operator==(const stripRect&) const = default;
};

// The Windows text scale (HKCU\Software\Microsoft\Accessibility TextScaleFactor) is a percentage
// from 100 to 225; anything else (no value, a damaged one) counts as 100.
int textScalePercent(std::uint32_t registryValue, bool present);

// Sizes for a monitor's DPI (0: unknown, taken as 96) and a text scale in percent. The text
// follows both; the frame and the gaps only the DPI.
struct stripMetrics {
  double scale = 1.0;  // dpi / 96
  int fontPx = 18;     // the candidates' font height in pixels
  int padX = 6, padY = 3, gap = 10, numberGap = 3, caretGap = 4;
  bool operator==(const stripMetrics&) const = default;
};
stripMetrics stripScale(int dpi, int textPercent);

// One numbered candidate: its number at numberX, its text at textX, from the strip's left edge.
struct stripCell {
  int numberX = 0, textX = 0, right = 0;
  bool operator==(const stripCell&) const = default;
};
struct stripLayout {
  int w = 0, h = 0;
  std::vector<stripCell> cells;
};
// The cells side by side, from the widths the font measured (each candidate's, the widest number's)
// and the font's line height, all in pixels.
stripLayout layoutStrip(const std::vector<int>& textWidths, int numberWidth, int lineHeight,
                        const stripMetrics& m);

// What the strip is placed against: the caret's rectangle from the caret's own thread, else the
// one UI Automation reports, else the bottom edge of the focused window. Empty rectangles do not
// count; none when there is nothing at all.
std::optional<stripRect> stripAnchor(std::optional<stripRect> threadCaret, std::optional<stripRect> uiaCaret,
                                     std::optional<stripRect> focusWindow);

struct stripPoint {
  int x = 0, y = 0;
  bool operator==(const stripPoint&) const = default;
};
// The strip's top-left corner: below the anchor and left-aligned with it, flipped above when the
// work area has no room below, and pushed inside the work area (its left and top edges win when
// the strip is larger than the work area).
stripPoint placeStrip(const stripRect& anchor, int w, int h, const stripRect& workArea, int caretGap);

// The font families to try for a language's candidates, first the best: the Windows UI font of
// the Indian scripts, then families that cover the script (what a system without it, such as
// Wine, may have), then a general one.
std::vector<std::string_view> stripFontFaces(std::string_view lang);

// The window's text: "1 first  2 second  ...".
std::string stripTitle(const std::vector<std::string>& cands);

// A request from the key handler to the tray thread.
struct stripRequest {
  bool show = false;  // false: hide
  typing::stripWord word;
};

// Room for one request: the newest replaces any the tray thread has not taken yet, so a burst of
// keys costs one ranking. Never waits beyond its own short lock.
class stripQueue {
 public:
  // true when the queue was empty, so the tray thread must be woken (one message per burst).
  bool post(stripRequest r);
  std::optional<stripRequest> take();
  bool pending();

 private:
  std::mutex queueLock;
  std::optional<stripRequest> waiting;
};

// What the tray thread reaches to serve a request.
struct stripLinks {
  // Whether the strip may show now: its setting is on and typing is on.
  std::function<bool()> enabled;
  // The candidates for the keys in a language, best first (at most kStripMax are shown).
  std::function<std::vector<std::string>(std::u32string_view keys, std::string_view lang)> candidatesFor;
  // The window: show these candidates for the word at its caret; hide.
  std::function<void(const typing::stripWord& word, const std::vector<std::string>& cands)> show;
  std::function<void()> hide;
};

// On the tray thread: serves the newest request. A show ranks the keys, publishes the
// candidates on the board for its word and then shows them, unless a newer request came in while
// ranking (that one is served next) or there are none; a hide, a strip that may not show and a
// word without candidates clear the board and hide.
void serveStrip(stripQueue& q, typing::stripBoard& board, const stripLinks& links);

// ---- The UI Automation caret ----
// Programs that draw no Win32 caret (WPF, UWP/WinUI, some browsers and editors) report theirs
// through UI Automation only. Asking it may take long (a slow or hung provider), so a worker
// thread of its own asks, and the tray thread moves the strip when the answer comes.

// A question for the worker: where the caret is while `word` is typed into `focus`.
struct caretAsk {
  std::uint64_t word = 0;
  std::uintptr_t focus = 0;  // the focused control, else the window in front
  bool operator==(const caretAsk&) const = default;
};
struct caretAnswer {
  caretAsk ask;
  std::optional<stripRect> caret;  // none when UI Automation found nothing
};

// The worker's mailbox: the newest question replaces one not taken yet, and posting never waits
// beyond a short lock. The worker waits for the next question.
class caretAsks {
 public:
  void post(caretAsk a);
  // Blocks until there is a question; none once closed.
  std::optional<caretAsk> wait();
  void close();

 private:
  std::mutex askLock;
  std::condition_variable askReady;
  std::optional<caretAsk> waiting;
  bool closed = false;
};

// The tray thread's side: the word the strip shows and the UI Automation carets of the last
// answers, one per focused window, so that the next keys of the same word start where the last
// answer put the strip rather than at the bottom of the window.
class stripCarets {
 public:
  struct plan {
    std::optional<stripRect> uia;  // the caret known for this word in this window
    bool ask = false;              // whether to ask the worker
  };
  // The strip is placed for `word` in `focus`; threadCaret: its thread reported a caret, which
  // wins, so UI Automation is neither asked nor used.
  plan showing(std::uint64_t word, std::uintptr_t focus, bool threadCaret);
  void hidden();
  // An answer came: where to move the strip, or none when it is stale (the strip hid or shows
  // another word or window since) or found nothing.
  std::optional<stripRect> answered(const caretAnswer& a);
  // The UI Automation caret for what the strip shows now, if one is known.
  std::optional<stripRect> current() const;

  static constexpr std::size_t kWindows = 8;  // focused windows remembered, the oldest forgotten

 private:
  struct entry {
    caretAsk at;
    stripRect caret;
  };
  std::optional<stripRect> known(const caretAsk& a) const;
  std::vector<entry> cache;  // the newest last
  caretAsk shown;            // word 0: hidden
  bool fromThread = false;
};

// ---- The window (strip_win.cpp) ----

// How the tray thread finds a word's candidates; start-up sets it before the hook runs.
using stripCandidates =
    std::function<std::vector<std::string>(std::u32string_view keys, std::string_view lang)>;
void connectStrip(stripCandidates candidatesFor);
// On the tray thread: makes the hidden window.
void createStrip();
// On the tray thread after any state change: the strip hides when it or typing is switched off.
void refreshStrip();
// The window's handle as a number; 0 while there is none.
std::uintptr_t stripWindow();
// The key handler's links. Any thread; neither waits nor ranks. With the strip off they do
// nothing and show nothing.
void stripShow(typing::stripWord w);
void stripHide();
std::vector<std::string> stripShowing(std::uint64_t w);

}  // namespace ui
