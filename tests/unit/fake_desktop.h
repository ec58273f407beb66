#pragma once
// A scripted desktop for the key handler and the injectors. It models the target application's
// text: every focused control of every window has a text with a caret, and the events the program
// sends (Backspace, Unicode, key strokes, Alt codes) and the physical keys the handler passes on
// are applied to it as an application would. Key states follow the system's rules: the hook sees
// a key before its state changes, and injected events change the state like physical ones.
// No test framework here: the fuzzer uses it too.
#include <algorithm>
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/catalog.h"
#include "state/state.h"
#include "base/u16.h"
#include "engines/engines.h"
#include "base/utf8.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"
#include "typing/desktop.h"
#include "typing/inject.h"
#include "typing/key_handler.h"
#include "state/engine.h"

namespace fake {

using typing::input;
using typing::Window;

struct field {
  std::u16string text;
  std::size_t caret = 0;
};

// A US keyboard: character -> VkKeyScan answer (key | 0x100 for Shift).
inline std::map<char16_t, std::int16_t> usLayout() {
  std::map<char16_t, std::int16_t> m;
  for (char16_t c = 'a'; c <= 'z'; ++c) m[c] = std::int16_t('A' + (c - 'a'));
  for (char16_t c = 'A'; c <= 'Z'; ++c) m[c] = std::int16_t(0x100 | c);
  for (char16_t c = '0'; c <= '9'; ++c) m[c] = std::int16_t(c);
  const char16_t* shifted = u")!@#$%^&*(";
  for (int i = 0; i < 10; ++i) m[shifted[i]] = std::int16_t(0x100 | ('0' + i));
  // clang-format off
  struct sym { char16_t plain, shift; std::int16_t key; } syms[] = {
      {'`', '~', 192}, {'-', '_', 189}, {'=', '+', 187}, {'[', '{', 219}, {']', '}', 221},
      {'\\', '|', 220}, {';', ':', 186}, {'\'', '"', 222}, {',', '<', 188}, {'.', '>', 190},
      {'/', '?', 191}};
  // clang-format on
  for (const sym& s : syms) {
    m[s.plain] = s.key;
    m[s.shift] = std::int16_t(0x100 | s.key);
  }
  m[' '] = 32;
  return m;
}

// Bytes 0x80-0x9F as an application decodes an Alt code in the Windows-1252 code page; an unused
// byte gives the control character of the same number.
inline char16_t ansiChar(int b) {
  // clang-format off
  static const char16_t high[32] = {
      u'€', 0x81, u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š', u'‹', u'Œ', 0x8D, u'Ž', 0x8F,
      0x90, u'‘', u'’', u'“', u'”', u'•', u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', 0x9D, u'ž', u'Ÿ'};
  // clang-format on
  return b >= 0x80 && b <= 0x9F ? high[b - 0x80] : char16_t(b);
}

struct desktop final : typing::Desktop {
  std::mutex lock;  // events may come from typeIntoTarget's thread while a key is handled

  // Key states as the system keeps them; index by virtual-key code.
  std::array<bool, 256> down{};
  std::array<bool, 8> pressedSince{};  // mouse buttons' "pressed since the last query"
  bool caps = false;

  Window fg = 1;
  std::map<Window, Window> focus;  // focused control per window; 0: the query fails
  std::map<Window, std::string> titles;
  std::map<std::pair<Window, Window>, field> fields;
  std::map<Window, bool> codePointBackspace;  // programs whose Backspace takes a whole code point
  std::map<Window, std::uint32_t> threads;
  std::map<Window, std::map<char16_t, std::int16_t>> layouts;  // missing: US
  const std::map<char16_t, std::int16_t> us = usLayout();
  // The US layout backwards: key | 0x100 with Shift -> character.
  const std::array<char16_t, 512> usKeys = [this] {
    std::array<char16_t, 512> k{};
    for (const auto& [c, r] : us) k[std::size_t(r) & 0x1FF] = c;
    return k;
  }();

  std::vector<std::vector<input>> batches;
  std::vector<std::string> calls;  // focusWindow's Win32 calls, in order
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
  int slept = 0;
  bool refuseForeground = false;

  // Alt code being typed on the numeric keypad.
  std::string altDigits;

  // ---- The system's answers ----------------------------------------------------------------------

  std::uint16_t asyncKeyState(int v) override {
    std::lock_guard<std::mutex> g(lock);
    return stateOf(v);
  }
  bool capsLockOn() override { return caps; }
  Window foreground() override { return fg; }
  Window focusOf(Window w) override {
    auto it = focus.find(w);
    return it == focus.end() ? 0 : it->second;
  }
  std::string title(Window w) override {
    auto it = titles.find(w);
    return it == titles.end() ? std::string() : it->second;
  }
  void postToTray(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override {
    posted.emplace_back(message, wParam);
  }
  // The system takes only the first so many events of the next batch (-1: all), as when part of
  // it is blocked; applications that drop Unicode events still count them as sent.
  int takeNext = -1;
  std::size_t send(const std::vector<input>& batch) override {
    std::lock_guard<std::mutex> g(lock);
    batches.push_back(batch);
    const std::size_t n = takeNext < 0 ? batch.size() : std::min(batch.size(), std::size_t(takeNext));
    takeNext = -1;
    for (std::size_t i = 0; i < n; ++i)
      if (!(batch[i].flags & typing::kUnicodeFlag) || !kinds[fg].console) injected(batch[i]);
    return n;
  }
  // A touch or pen tap, which moves no button's key state.
  bool tapped = false;
  bool clickedSinceLastKey() override {
    std::lock_guard<std::mutex> g(lock);
    bool clicked = tapped;
    tapped = false;
    for (int b : {typing::vk::kLbutton, typing::vk::kRbutton, typing::vk::kMbutton}) {
      if (down[std::size_t(b)] || pressedSince[std::size_t(b)]) clicked = true;
      pressedSince[std::size_t(b)] = false;
    }
    return clicked;
  }
  // The caret as pixels: 8 per UTF-16 unit of the line, 16 per line.
  bool caretHidden = false;
  typing::caretSpot caret(Window w) override {
    std::lock_guard<std::mutex> g(lock);  // the text may change under typeIntoTarget's thread
    if (caretHidden || focusOf(w) == 0) return {};
    const field& f = fields[{w, focusOf(w)}];
    const std::size_t lineStart = f.text.rfind(u'\n', f.caret == 0 ? 0 : f.caret - 1);
    const std::size_t col =
        lineStart == std::u16string::npos || f.caret == 0 ? f.caret : f.caret - lineStart - 1;
    const auto line = std::count(f.text.begin(), f.text.begin() + std::ptrdiff_t(f.caret), u'\n');
    return {true, focusOf(w), std::int32_t(col * 8), std::int32_t(line * 16)};
  }
  std::map<Window, typing::targetKind> kinds;
  std::map<std::pair<Window, Window>, bool> passwords;  // (window, control) fields that hide the text
  // Asked by the key handler under keyLock and by typeIntoTarget without it, as the system's is.
  typing::targetKind targetOf(Window w) override {
    ++targetQueries;
    auto it = kinds.find(w);
    return it == kinds.end() ? typing::targetKind{} : it->second;
  }
  std::atomic<int> targetQueries{0};
  bool password(Window w, Window focus) override {
    auto it = passwords.find({w, focus});
    return it != passwords.end() && it->second;
  }
  char16_t keyText(std::uint32_t v, bool shift, typing::Layout layout) override {
    auto l = layouts.find(layout);
    if (l == layouts.end()) return usKeys[(v & 0xFF) | (shift ? 0x100 : 0)];
    for (const auto& [c, r] : l->second)
      if ((r & 0xFF) == int(v) && ((r & 0x100) != 0) == shift) return c;
    return 0;
  }
  std::map<Window, bool> closed, minimisedWindows;
  bool exists(Window w) override { return !closed[w]; }
  bool minimised(Window w) override { return minimisedWindows[w]; }
  typing::Layout keyboardLayout(Window w) override { return w; }
  std::int16_t vkKeyScan(char16_t c, typing::Layout layout) override {
    auto l = layouts.find(layout);
    const auto& m = l == layouts.end() ? us : l->second;
    auto it = m.find(c);
    return it == m.end() ? std::int16_t(-1) : it->second;
  }
  std::uint32_t currentThread() override { return 1000; }
  std::uint32_t threadOf(Window w) override {
    auto it = threads.find(w);
    return it == threads.end() ? 0 : it->second;
  }
  void attachInput(std::uint32_t from, std::uint32_t to, bool attach) override {
    calls.push_back((attach ? "attach " : "detach ") + std::to_string(from) + ">" + std::to_string(to));
  }
  void bringToTop(Window w) override { calls.push_back("top " + std::to_string(w)); }
  void setForeground(Window w) override {
    calls.push_back("foreground " + std::to_string(w));
    if (!refuseForeground) fg = w;
  }
  void sleepMs(int ms) override { slept += ms; }

  // ---- The application -----------------------------------------------------------------------------

  field& current() { return fields[{fg, focusOf(fg)}]; }
  static std::string utf8(const std::u16string& s) {
    std::u32string cps;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      cps.push_back(c);
    }
    return text::toUtf8(cps);
  }
  // Puts text into the focused control with the caret at its end.
  void setText(std::string_view utf8Text) {
    field& f = current();
    f.text = text::toUtf16(utf8Text);
    f.caret = f.text.size();
  }
  std::string text() { return utf8(current().text); }

  bool shiftDown() {
    return down[typing::vk::kShift] || down[typing::vk::kLshift] || down[typing::vk::kRshift];
  }
  bool modDown() {
    return down[17] || down[162] || down[163] || down[18] || down[164] || down[165] || down[91] || down[92];
  }

  void insert(char16_t unit) {
    field& f = current();
    f.text.insert(f.text.begin() + std::ptrdiff_t(f.caret), unit);
    ++f.caret;
  }
  void backspace() {
    field& f = current();
    if (f.caret == 0) return;
    std::size_t n = 1;
    if (codePointBackspace[fg] && f.caret >= 2 && f.text[f.caret - 1] >= 0xDC00 &&
        f.text[f.caret - 1] < 0xE000 && f.text[f.caret - 2] >= 0xD800 && f.text[f.caret - 2] < 0xDC00)
      n = 2;
    f.text.erase(f.caret - n, n);
    f.caret -= n;
  }

  // The character a key gives with the current Shift and Caps Lock, 0 for none.
  char16_t charOfKey(int v) {
    const bool shift = shiftDown();
    if (v >= 'A' && v <= 'Z') return char16_t(shift != caps ? v : v + 32);
    if (v == typing::vk::kEnter) return u'\n';
    if (v == typing::vk::kTab) return u'\t';
    for (const auto& [c, r] : us)
      if ((r & 0xFF) == v && ((r & 0x100) != 0) == shift) return c;
    return 0;
  }

  // A key press the application receives (a passed physical key or an injected stroke).
  void appKeyDown(int v) {
    if (v == typing::vk::kBack) return backspace();
    if (v == typing::vk::kLeft) {
      field& f = current();
      if (f.caret > 0) --f.caret;
      return;
    }
    if (char16_t c = charOfKey(v)) insert(c);
  }

  // From the n-th query of Ctrl's state on, Ctrl is down (0: off): a modifier pressed between two
  // looks at it.
  void ctrlDownFromQuery(int n) {
    ctrlFrom = n;
    ctrlQueries = 0;
  }
  int ctrlFrom = 0, ctrlQueries = 0;

  void setKey(int v, bool isDown) {
    std::lock_guard<std::mutex> g(lock);
    down[std::size_t(v) & 0xFF] = isDown;
    if (v == typing::vk::kLbutton || v == typing::vk::kRbutton || v == typing::vk::kMbutton) {
      if (isDown) pressedSince[std::size_t(v)] = true;
    }
  }

  // ---- The system's side of injected events ----------------------------------------------------------

  std::uint16_t stateOf(int v) {
    auto any = [&](std::initializer_list<int> ks) {
      for (int k : ks)
        if (down[std::size_t(k)]) return true;
      return false;
    };
    if (v == typing::vk::kControl && ctrlFrom > 0 && ++ctrlQueries >= ctrlFrom)
      down[typing::vk::kLcontrol] = true;
    bool d = down[std::size_t(v) & 0xFF];
    if (v == typing::vk::kShift) d = any({16, 160, 161});
    if (v == typing::vk::kControl) d = any({17, 162, 163});
    if (v == typing::vk::kMenu) d = any({18, 164, 165});
    std::uint16_t s = d ? 0x8000 : 0;
    if (v >= 0 && v < int(pressedSince.size()) && pressedSince[std::size_t(v)]) {
      s |= 1;
      pressedSince[std::size_t(v)] = false;
    }
    return s;
  }

  void injected(const input& e) {
    if (e.flags & typing::kUnicodeFlag) {
      if (!(e.flags & typing::kKeyUpFlag)) insert(e.scan);
      return;
    }
    const bool up = (e.flags & typing::kKeyUpFlag) != 0;
    const int v = e.vk;
    const bool altWas = stateOf(typing::vk::kMenu) & 0x8000;
    down[std::size_t(v) & 0xFF] = !up;
    if (v == typing::vk::kMenu && up && altWas) {
      // Alt let go: the digits typed on the keypad meanwhile give a character of the ANSI code page.
      if (altDigits.size() == 4 && altDigits[0] == '0') insert(ansiChar(std::stoi(altDigits)));
      altDigits.clear();
      return;
    }
    if (up || v == 16 || v == 160 || v == 161 || v == 18) return;
    if (altWas) {
      if (v >= typing::vk::kNumpad0 && v <= typing::vk::kNumpad0 + 9)
        altDigits += char('0' + (v - typing::vk::kNumpad0));
      return;
    }
    appKeyDown(v);
  }
};

// The handler on a fake desktop, with scripted rules and a stand-in dictionary, and the physical
// keyboard and mouse as the hook procedure would report them.
struct rig {
  desktop desk;
  std::map<Window, typing::targetRule> rules;
  std::vector<Window> caretOffers;
  int refreshes = 0;
  int mobileCalls = 0;
  Window target = 0;  // lastTarget
  std::set<std::string, std::less<>> excludedNames;
  std::vector<std::pair<typing::stepAside, std::string>> notices;
  // The candidate strip and learning: what was asked of them. With stripCands set, a shown word's
  // candidates are published at once, as if the strip's thread had found them.
  std::vector<typing::stripWord> stripShows;
  int stripHides = 0;
  typing::stripBoard board;
  std::function<std::vector<std::string>(const typing::stripWord&)> stripCands;
  std::vector<typing::keptWord> learnt;
  typing::keyHandler kh{desk, links()};

  typing::keyLinks links() {
    typing::keyLinks l;
    l.ruleFor = [this](Window w) {
      auto it = rules.find(w);
      return it == rules.end() ? typing::targetRule{} : it->second;
    };
    l.caretCheck = [this](Window w) { caretOffers.push_back(w); };
    l.trayRefresh = [this] { ++refreshes; };
    l.mobilePhon = [](std::u32string_view keys, std::string_view lang) {
      return engines::compile(keys, lang, app::currentEngine());
    };
    l.mobileBest = [this](std::u32string_view keys, std::string_view lang, std::string_view phon) {
      return standInBest(keys, lang, phon, mobileCalls);
    };
    l.lastTarget = [this] { return target; };
    l.excluded = [this](std::string_view exe) { return excludedNames.count(exe) != 0; };
    l.stepAsideNotice = [this](typing::stepAside why, std::string_view exe) {
      notices.emplace_back(why, exe);
    };
    l.stripShow = [this](typing::stripWord w) {
      if (stripCands) board.publish(w.word, stripCands(w));
      stripShows.push_back(std::move(w));
    };
    l.stripHide = [this] {
      ++stripHides;
      board.clear();
    };
    l.stripShowing = [this](std::uint64_t w) { return board.showing(w); };
    l.learn = [this](std::string_view lang, std::u32string_view keys, std::string_view word) {
      learnt.push_back(typing::keptWord{std::string(lang), std::u32string(keys), std::string(word)});
    };
    return l;
  }
  // The dictionary's answer: none, the phonetic text itself, or another word.
  static std::string standInBest(std::u32string_view keys, std::string_view lang, std::string_view phon,
                                 int& calls) {
    ++calls;
    switch (keys.size() % 3) {
      case 0: return "";
      case 1: return std::string(phon);
      default: return engines::compile(std::u32string(keys) + U"a", lang, app::currentEngine());
    }
  }

  static std::uint32_t message(bool sys, bool up) {
    return sys ? (up ? typing::kWmSysKeyUp : typing::kWmSysKeyDown)
               : (up ? typing::kWmKeyUp : typing::kWmKeyDown);
  }
  bool altHeld() { return (desk.stateOf(typing::vk::kMenu) & 0x8000) != 0; }

  // The hook's call for a physical key-down; the key's state changes after it, as the system does.
  bool hookDown(int v) {
    const bool sys = altHeld() || v == typing::vk::kLmenu;
    return typing::handleKey(kh, std::uint32_t(v), message(sys, false));
  }
  void afterDown(int v, bool consumed) {
    desk.setKey(v, true);
    if (v == typing::vk::kCapital) desk.caps = !desk.caps;
    if (!consumed && !desk.modDown()) desk.appKeyDown(v);
  }
  bool keyDown(int v) {
    bool c = hookDown(v);
    afterDown(v, c);
    return c;
  }
  bool keyUp(int v) {
    const bool sys = altHeld();
    bool c = typing::handleKey(kh, std::uint32_t(v), message(sys, true));
    desk.setKey(v, false);
    return c;
  }
  bool tap(int v) {
    bool c = keyDown(v);
    keyUp(v);
    return c;
  }
  // Types a string of letters (upper case with Shift held), as a user would.
  void type(std::string_view letters) {
    for (char ch : letters) {
      const bool upper = ch >= 'A' && ch <= 'Z';
      if (upper) keyDown(typing::vk::kLshift);
      tap(upper ? ch : (ch >= 'a' && ch <= 'z' ? ch - 32 : ch));
      if (upper) keyUp(typing::vk::kLshift);
    }
  }
  // A click in the focused control, moving its caret.
  void click(std::size_t caret, int button = typing::vk::kLbutton) {
    desk.setKey(button, true);
    desk.setKey(button, false);
    field& f = desk.current();
    f.caret = std::min(caret, f.text.size());
  }
  std::string set(bool on, std::string_view lang, std::string_view mode) {
    return typing::hookSetKeys(kh, on, lang, mode);
  }
};

// The model of the word buffer, kept apart from the handler: which keys belong to the word, when
// it is forgotten, and what the application must show. step() runs one action through the rig and
// the model and answers "" or what went wrong. Shared by the model test and the fuzzer.
struct model {
  enum class act { down, up, click, window, focus, state, engine, verdict, voice };

  rig& r;
  explicit model(rig& rr) : r(rr) {
    std::lock_guard<std::mutex> g(app::stateLock);
    app::state.keysOn = on;
    app::state.keysLang = lang;
    app::state.keysMode = mode;
  }

  bool on = false;
  std::string lang = "kn", mode = "auto";
  std::u32string keys;
  std::string shown;
  Window lastFg = 0, lastFocus = 0;
  bool clickPending = false;
  std::u16string pre, post;    // the control's text around the word
  std::map<int, bool> appSaw;  // held key -> the application saw a key-down of this press
  std::size_t posts = 0;

  static constexpr std::string_view ownTitle = "QOLU by Vant Sila";

  bool held(int v) { return appSaw.count(v) != 0; }
  bool unseenCtrl = false;
  bool modsHeld() {
    if (unseenCtrl) return true;
    for (int v : {162, 163, 164, 165, 91, 92})
      if (held(v)) return true;
    return false;
  }
  bool shiftHeld() { return held(160) || held(161); }
  bool isOwner(Window w) { return r.desk.title(w).rfind(ownTitle, 0) == 0; }

  std::string form(std::string t) const {
    const bool lm = mode == "legacy", am = mode == "auto";
    if (lang == "kn" && (lm || (am && app::autoOldKn.load() != 0))) return legacy::ToLegacyKn(t);
    if ((lang == "mr" || lang == "hi" || lang == "ne") && (lm || (am && app::autoOldDev.load() != 0)))
      return legacy::ToLegacyDev(t);
    return t;
  }
  std::u16string around(std::string_view word) const { return pre + text::toUtf16(word) + post; }
  void snapshot() {
    field& f = r.desk.current();
    pre = f.text.substr(0, f.caret);
    post = f.text.substr(f.caret);
  }
  void reset() {
    keys.clear();
    shown.clear();
    undoArmed = undone = false;
  }
  // Mobile typing's one-key undo: armed by a replacement at a space, for the next key only.
  bool undoArmed = false, undone = false;
  std::u32string undoKeys;
  std::string undoBefore;
  static std::string show(const std::u16string& s) { return "\"" + desktop::utf8(s) + "\""; }

  std::string keyDown(int v) {
    const Window fg = r.desk.fg;
    bool consume = false, mobile = false;
    std::string best;
    bool wantKn = app::autoOldKn.load() != 0, wantDev = app::autoOldDev.load() != 0;
    bool refresh = false;
    std::size_t wantPosts = posts;
    const bool armed = std::exchange(undoArmed, false);
    bool undoing = false;
    if (v == 145) {
      reset();
      if (!isOwner(fg)) ++wantPosts;
    } else if (!on) {
      reset();
    } else if (v == 160 || v == 161 || v == 20) {
      undoArmed = armed;
    } else if (isOwner(fg)) {
      reset();
    } else {
      bool interrupted = false;
      if (fg != lastFg) reset(), lastFg = fg, interrupted = true;
      if (r.desk.focusOf(fg) != lastFocus) reset(), lastFocus = r.desk.focusOf(fg), interrupted = true;
      if (clickPending) reset(), clickPending = false, interrupted = true;
      if (caretPending) reset(), caretPending = false, interrupted = true;
      if (aside(fg)) {
        reset();
        return passAside(v);
      }
      if (keys.empty()) {
        typing::targetRule rule = r.rules.count(fg) ? r.rules[fg] : typing::targetRule{};
        const bool kn = lang == "kn", dev = lang == "mr" || lang == "hi" || lang == "ne";
        if (mode == "auto" && (kn || dev) && rule.found) {
          const bool k = kn && rule.legacy, d = dev && rule.legacy;
          refresh = k != wantKn || d != wantDev;
          wantKn = k, wantDev = d;
        }
      }
      const bool shift = shiftHeld();
      char32_t c = typing::keyChar(std::uint32_t(v), shift, r.desk.caps);
      if (c == 0 && v != 32 && v != 13 && v != 9)
        c = typing::extraKeyChar(r.desk.keyText(std::uint32_t(v), shift, fg), lang);
      if (modsHeld()) {
        reset();
      } else if (v == 8) {
        if (keys.empty() && armed && !interrupted) {
          keys = undoKeys;
          undoing = undone = consume = true;
        } else if (!keys.empty()) {
          keys.pop_back(), consume = true, undone = false;
        }
      } else if (c != 0) {
        if (keys.empty()) snapshot();
        keys.push_back(c);
        consume = true;
        undone = false;
      } else {
        const std::u32string ended = keys;
        const std::string endedShown = shown;
        if (!keys.empty() && !undone && app::currentEngine() == "mobile" && catalog::isIndic(lang)) {
          int ignored = 0;
          best = rig::standInBest(keys, lang, engines::compile(keys, lang, app::currentEngine()), ignored);
          mobile = !best.empty() && form(best) != shown;
        }
        reset();
        if (mobile && v == 32 && !shift) undoArmed = true, undoKeys = ended, undoBefore = endedShown;
      }
    }
    const std::u16string before = r.desk.current().text;
    const int refreshesBefore = r.refreshes;
    const int take = r.desk.takeNext;
    const std::size_t batchesBefore = r.desk.batches.size();
    const bool consumed = r.hookDown(v);
    // Part of the batch blocked: the word is forgotten, only a Backspace stays consumed, and the
    // text around the word is whole.
    if (take >= 0 && r.desk.batches.size() > batchesBefore &&
        std::size_t(take) < r.desk.batches[batchesBefore].size()) {
      reset();
      undoArmed = false;
      if (consumed != (v == 8))
        return "key " + std::to_string(v) + " after a blocked batch, consumed " + std::to_string(consumed);
      const std::u16string& now = r.desk.current().text;
      if (now.size() < pre.size() + post.size() || now.compare(0, pre.size(), pre) != 0 ||
          now.compare(now.size() - post.size(), post.size(), post) != 0)
        return "a blocked batch damaged the text around the word: " + show(now);
      r.afterDown(v, consumed);
      if (!appSaw[v]) appSaw[v] = !consumed;
      return "";
    }
    if (consumed != consume)
      return "key " + std::to_string(v) + (consumed ? " consumed" : " passed") + ", wanted otherwise";
    if ((app::autoOldKn.load() != 0) != wantKn || (app::autoOldDev.load() != 0) != wantDev)
      return "output-form verdict after key " + std::to_string(v);
    if ((r.refreshes != refreshesBefore) != refresh) return "tray refresh after key " + std::to_string(v);
    if (r.desk.posted.size() != wantPosts) return "Scroll Lock post";
    posts = wantPosts;
    const std::u16string& now = r.desk.current().text;
    if (consume) {
      shown = undoing        ? undoBefore
              : keys.empty() ? std::string()
                             : form(engines::compile(keys, lang, app::currentEngine()));
      if (now != around(shown))
        return "after key " + std::to_string(v) + " the control shows " + show(now) + ", wanted " +
               show(around(shown));
    } else if (mobile) {
      if (now != around(form(best)))
        return "mobile replacement shows " + show(now) + ", wanted " + show(around(form(best)));
    } else if (now != before) {
      return "passed key " + std::to_string(v) + " changed the text to " + show(now);
    }
    r.afterDown(v, consumed);
    if (!appSaw[v]) appSaw[v] = !consumed;
    return "";
  }

  std::string keyUp(int v) {
    const bool want = !appSaw[v];
    appSaw.erase(v);
    const bool consumed = r.keyUp(v);
    if (consumed != want)
      return "key-up " + std::to_string(v) +
             (consumed ? " consumed although the application saw its key-down"
                       : " passed although its key-down was consumed");
    return "";
  }

  std::string stateChange(bool o, std::string_view l, std::string_view m) {
    on = o, lang = l, mode = m;
    {
      std::lock_guard<std::mutex> g(app::stateLock);
      app::state.keysOn = on;
      app::state.keysLang = lang;
      app::state.keysMode = mode;
    }
    if (r.set(on, lang, mode) != lang) return "hookSetKeys did not answer the language";
    reset();
    return "";
  }

  // Text from the voice page into the rig's target, which comes to the front.
  std::string voice(std::string_view phrase) {
    if (modsHeld()) return "";
    const Window t = r.target;
    const std::string trimmedText = [&] {
      std::string p(phrase);
      while (!p.empty() && p.back() == ' ') p.pop_back();
      std::size_t b = 0;
      while (b < p.size() && p[b] == ' ') ++b;
      return p.substr(b);
    }();
    typing::targetRule rule = r.rules.count(t) ? r.rules[t] : typing::targetRule{};
    std::string want = trimmedText;
    auto legacyFor = [&](bool flag) {
      return mode == "legacy" || (mode == "auto" && (rule.found ? rule.legacy : flag));
    };
    if (lang == "kn" && legacyFor(app::autoOldKn.load() != 0))
      want = legacy::ToLegacyKn(want);
    else if ((lang == "mr" || lang == "hi" || lang == "ne") && legacyFor(app::autoOldDev.load() != 0))
      want = legacy::ToLegacyDev(want);
    const typing::targetKind& k = r.desk.kinds[t];
    const bool asideThere = k.elevated || k.console || r.excludedNames.count(k.exeName) != 0 ||
                            r.desk.password(t, r.desk.focusOf(t));
    const bool typed =
        !trimmedText.empty() && t != 0 && !asideThere && !r.desk.closed[t] && !r.desk.minimisedWindows[t];
    field* f = nullptr;
    std::u16string expect;
    if (typed) {
      f = &r.desk.fields[{t, r.desk.focusOf(t)}];
      expect = f->text.substr(0, f->caret) + text::toUtf16(want + " ") + f->text.substr(f->caret);
    }
    const int take = r.desk.takeNext;
    const std::size_t batchesBefore = r.desk.batches.size();
    const bool answered = typing::typeIntoTarget(r.kh, phrase);
    if (typed && take >= 0 && r.desk.batches.size() > batchesBefore &&
        std::size_t(take) < r.desk.batches[batchesBefore].size()) {
      reset();
      undoArmed = false;
      return answered ? "typeIntoTarget answered true for a blocked batch" : "";
    }
    if (!trimmedText.empty() && t != 0) reset();
    if (answered != typed) return "typeIntoTarget answered " + std::to_string(answered);
    if (typed) {
      reset();
      if (r.desk.fg != t) return "the target did not come to the front";
      if (f->text != expect) return "voice text shows " + show(f->text) + ", wanted " + show(expect);
    }
    return "";
  }

  void clickAt(std::size_t caret, int button) {
    r.click(caret, button);
    clickPending = true;
  }

  // Typing leaves the window alone: elevated, a console, on the exclusion list, or a password field.
  bool aside(Window fg) {
    const typing::targetKind& k = r.desk.kinds[fg];
    return k.elevated || k.console || r.excludedNames.count(k.exeName) != 0 ||
           r.desk.password(fg, r.desk.focusOf(fg));
  }
  // The key reaches the application as it is; the text changes only as the key itself changes it.
  std::string passAside(int v) {
    const int typedBefore = int(r.desk.batches.size());
    const bool consumed = r.hookDown(v);
    if (consumed) return "key " + std::to_string(v) + " consumed where typing steps aside";
    if (int(r.desk.batches.size()) != typedBefore) return "typing sent events where it steps aside";
    r.afterDown(v, consumed);
    if (!appSaw[v]) appSaw[v] = true;
    return "";
  }

  // The application moves its caret by itself. Inside the word or after it on its line the move
  // cannot be told from the word's own growth (nor at its start, where a slow application still
  // shows it), so the run moves it to the word's end (no change) or anywhere before its start,
  // which must begin a new word; and only in a control whose
  // caret can be read. Urdu's words grow to the left, so there the move goes to another line.
  void caretMove(std::size_t to) {
    // Where the caret cannot be read the handler cannot notice a move either.
    if (!r.desk.caret(r.desk.fg).known) return;
    field& f = r.desk.current();
    to = std::min(to, f.text.size());
    const bool wordHere = r.desk.fg == lastFg && r.desk.focusOf(r.desk.fg) == lastFocus;
    // A replacement a Backspace can still undo counts as the word.
    if ((!keys.empty() || undoArmed) && wordHere && pre.size() + post.size() <= f.text.size()) {
      const std::size_t start = pre.size(), end = f.text.size() - post.size();
      if (to >= start && to != end) {
        if (start == 0) return;
        to = start - 1;
      }
      // Text written right to left grows to the left: there only a move to an earlier line tells.
      auto line = [&](std::size_t at) {
        return std::count(f.text.begin(), f.text.begin() + std::ptrdiff_t(at), u'\n');
      };
      if (lang == "ur" && line(to) == line(end)) return;
      caretPending = to != end;  // back at the word's end before the next key: nothing moved
    }
    f.caret = to;
  }
  bool caretPending = false;
};

// The windows of a model run: 1 without a rule (its control 11 a password field), 2 a publishing
// program typed with key strokes in the legacy form, 3 a known program typed in Unicode, 4 typed
// with key strokes in Unicode, 5 a console that drops Unicode events, 6 a program of higher
// integrity, 7 a program on the exclusion list, and 99 the program's own app window.
inline void modelWindows(rig& r) {
  r.rules[2] = {true, true, true};
  r.rules[3] = {true, false, false};
  r.rules[4] = {true, false, true};
  r.desk.codePointBackspace[2] = r.desk.codePointBackspace[4] = true;
  r.desk.titles[1] = "Untitled - Notes";
  r.desk.titles[99] = "QOLU by Vant Sila · typing";
  r.desk.passwords[{1, 11}] = true;
  r.desk.kinds[5].console = true;
  r.desk.kinds[6].elevated = true;
  r.desk.kinds[7].exeName = "game.exe";
  r.excludedNames.insert("game.exe");
  for (Window w : {1, 2, 3, 4, 5, 6, 7, 99}) r.desk.focus[w] = 10;
  r.desk.fg = 1;
  r.target = 1;
}

// One action of a model run from two bytes: key-downs and key-ups of letters, Backspace, Shift,
// Caps Lock, the extra-character keys, word-ending keys and shortcuts; clicks; window and focus
// changes; typing state, engine and verdict changes mid-word; text from the voice page.
inline std::string drive(model& m, std::uint8_t op, std::uint8_t arg) {
  static constexpr int pool[] = {'A', 'E', 'I', 'O', 'U', 'K', 'N', 'M', 'R', 'S', 'T', 'H', 'G',
                                 'J', 'L', 'D', 'B', 'P', 'V', 'Y', 'C', 'F', 'W', 'X', 'Q', 'Z',
                                 8,   8,   8,   32,  13,  220, 54,  188, 192, 222, 219, 221, 48,
                                 190, 37,  9,   160, 161, 20,  162, 164, 91,  145};
  static constexpr std::string_view modes[] = {"auto", "unicode", "legacy"};
  static constexpr std::string_view engineNames[] = {"classic", "phonetic", "mobile"};
  static constexpr Window windows[] = {1, 2, 3, 4, 99, 5, 6, 7};
  static constexpr std::string_view phrases[] = {"  ನಮಸ್ಕಾರ ", "नमस्ते दुनिया", "   ", "hello world", "café ‘x’"};
  const int o = op % 100;
  if (o == 86) {
    m.caretMove(arg % (m.r.desk.current().text.size() + 1));
    return "";
  }
  if (o == 87) {
    m.r.desk.takeNext = arg % 6;
    return "";
  }
  if (o == 88) {
    m.r.desk.tapped = true;
    m.clickPending = true;
    return "";
  }
  // Right after a replacement that a Backspace can undo, that Backspace often comes.
  if (o < 70 && m.undoArmed && arg % 2 == 0) return m.keyDown(8);
  if (o < 40 || o >= 89) {
    const int v = o < 40 ? pool[arg % std::size(pool)] : pool[arg % 26];
    return m.keyDown(v);
  }
  if (o < 70) {
    if (m.appSaw.empty()) return m.keyDown(pool[arg % std::size(pool)]);
    // Modifiers are let go soon, as people do; other keys may stay held a while.
    if (arg % 2 == 0)
      for (int v : {162, 164, 91})
        if (m.held(v)) return m.keyUp(v);
    auto it = m.appSaw.begin();
    std::advance(it, arg % m.appSaw.size());
    return m.keyUp(it->first);
  }
  if (o < 74) {
    static constexpr int buttons[] = {typing::vk::kLbutton, typing::vk::kRbutton, typing::vk::kMbutton};
    m.clickAt(arg % (m.r.desk.current().text.size() + 1), buttons[(arg / 7) % 3]);
    return "";
  }
  if (o < 77) {
    m.r.desk.fg = windows[arg % std::size(windows)];
    return "";
  }
  if (o < 79) {
    static constexpr Window controls[] = {10, 11, 0};
    m.r.desk.focus[m.r.desk.fg] = controls[arg % 3];
    return "";
  }
  if (o < 82 || o == 82) {
    if (o == 82) app::storeEngine(engineNames[arg % 3]);
    return m.stateChange(arg % 8 != 0, catalog::kLangOrder[(arg / 3) % catalog::kLangOrder.size()],
                         modes[(arg / 60) % 3]);
  }
  if (o == 84) {
    // Another program holds or lets go a Ctrl key by injected events, which the hook never sees.
    if (m.unseenCtrl || arg % 8 == 0) m.unseenCtrl = !m.unseenCtrl;
    m.r.desk.setKey(163, m.unseenCtrl);
    return "";
  }
  if (o < 85) {
    app::autoOldKn.exchange(arg & 1);
    app::autoOldDev.exchange((arg >> 1) & 1);
    return "";
  }
  m.r.target = windows[arg % 4];
  return m.voice(phrases[(arg / 4) % std::size(phrases)]);
}

}  // namespace fake
