#include "typing/key_handler.h"

#include <algorithm>
#include <atomic>

#include "base/catalog.h"
#include "state/engine.h"
#include "state/state.h"
#include "engines/engines.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"
#include "base/utf8.h"
#include "typing/inject.h"
#include "typing/key_state.h"

namespace typing {
namespace {

constexpr std::string_view kOwnerTitle = "QOLU by Vant Sila";

std::atomic<keyHandler*> gHandler{nullptr};

bool contains(const std::vector<std::uint32_t>& set, std::uint32_t v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}
void insert(std::vector<std::uint32_t>& set, std::uint32_t v) {
  if (!contains(set, v)) set.push_back(v);
}
bool erase(std::vector<std::uint32_t>& set, std::uint32_t v) {
  auto it = std::find(set.begin(), set.end(), v);
  if (it == set.end()) return false;
  *it = set.back();
  set.pop_back();
  return true;
}

// At a word's start: a known rule for the target decides the automatic mode's form; otherwise
// the caret watcher is asked to look.
void wordStart(keyHandler& kh, Window fg) {
  kh.wordRule = kh.links.ruleFor ? kh.links.ruleFor(fg) : targetRule{};
  if (kh.hookMode != "auto") return;
  const bool kn = catalog::hasLegacyKn(kh.hookLang);
  if (!kn && !catalog::hasLegacyDev(kh.hookLang)) return;
  if (kh.wordRule.found) {
    const bool wantKn = kn && kh.wordRule.legacy;
    const bool wantDev = !kn && kh.wordRule.legacy;
    if ((app::autoOldKn.load() != 0) != wantKn || (app::autoOldDev.load() != 0) != wantDev) {
      app::autoOldKn.exchange(wantKn ? 1 : 0);
      app::autoOldDev.exchange(wantDev ? 1 : 0);
      if (kh.links.trayRefresh) kh.links.trayRefresh();
    }
  } else if (kh.links.caretCheck) {
    kh.links.caretCheck(fg);
  }
}

bool mobileOn(const keyHandler& kh, std::string_view engine) {
  return engine == "mobile" && catalog::isIndic(kh.hookLang);
}

// With mobile typing, the key that ends a word first puts the best dictionary word in its place,
// so the space or punctuation lands after the replaced word. The Unicode word ("" when the
// dictionary has none yet) and the text to type for it ("" when the application shows it already).
std::pair<std::string, std::string> mobileWord(const keyHandler& kh, std::u32string_view keys,
                                               std::string_view shown, std::string_view engine) {
  if (keys.empty() || !mobileOn(kh, engine)) return {};
  if (!kh.links.mobilePhon || !kh.links.mobileBest) return {};
  const std::string phon = kh.links.mobilePhon(keys, kh.hookLang);
  std::string best = kh.links.mobileBest(keys, kh.hookLang, phon);
  if (best.empty()) return {};
  // The dictionary's word is Unicode; a legacy target gets it in its own encoding, like the rest.
  std::string form = outputForm(kh, best);
  if (form == shown) form.clear();
  return {std::move(best), std::move(form)};
}

// The digit keys 1-8 of the top row and of the number pad: the strip's candidate, from 0.
int pickOf(std::uint32_t vkCode) {
  if (vkCode >= '1' && vkCode <= '8') return int(vkCode - '1');
  if (vkCode >= vk::kNumpad0 + 1 && vkCode <= vk::kNumpad0 + 8) return int(vkCode - vk::kNumpad0 - 1);
  return -1;
}

std::vector<std::string> stripShowing(const keyHandler& kh) {
  if (!kh.links.stripShowing || kh.wordNumber == 0) return {};
  return kh.links.stripShowing(kh.wordNumber);
}

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string trimmed(std::string_view text) {
  std::u32string t = text::fromUtf8(text);
  std::size_t b = 0, e = t.size();
  while (b < e && isSpace(t[b])) ++b;
  while (e > b && isSpace(t[e - 1])) --e;
  return t.substr(b, e - b);
}

// The caret is read before each key's typing, and an application may not yet have taken in the
// keys before it: while it catches up its caret only moves on, to the right or to later lines.
// So only a caret in another control, on an earlier line, or left of where the word began (for
// the scripts written left to right) counts as moved.
bool caretMovedFrom(const caretSpot& start, const caretSpot& now, std::string_view lang) {
  if (!start.known || !now.known) return false;
  if (now.owner != start.owner || now.top < start.top) return true;
  if (now.top > start.top || lang == "ur") return false;
  return now.x < start.x;
}

bool caretMoved(const keyHandler& kh, const caretSpot& now) {
  return caretMovedFrom(kh.wordCaret, now, kh.hookLang);
}

}  // namespace

keyLinks mobileLinks() {
  keyLinks l;
  l.mobilePhon = [](std::u32string_view keys, std::string_view lang) {
    return mobile::mobilePhon(keys, lang, "mobile");
  };
  l.mobileBest = [](std::u32string_view keys, std::string_view lang, std::string_view phon) {
    return mobile::mobileBest(keys, lang, phon, mobile::learntFor(lang).get());
  };
  l.learn = [](std::string_view lang, std::u32string_view keys, std::string_view word) {
    mobile::mainLearnt()->learn(lang, keys, word);
  };
  return l;
}

std::pair<Window, bool> foregroundIsOwner(Desktop& d) {
  const Window fg = d.foreground();
  return {fg, std::string_view(d.title(fg)).starts_with(kOwnerTitle)};
}

bool hasEngine(std::string_view lang) {
  return catalog::isIndic(lang) || catalog::isOtherAlphabet(lang) || catalog::isAccent(lang) ||
         engines::layouts().count(lang) != 0;
}

char32_t keyChar(std::uint32_t vkCode, bool shift, bool capsLock) {
  if (vkCode >= 'A' && vkCode <= 'Z') return shift != capsLock ? char32_t(vkCode) : char32_t(vkCode + 32);
  if (vkCode == 220) return shift ? U'|' : U'\\';
  return 0;
}

char32_t extraKeyChar(char32_t layoutChar, std::string_view lang) {
  const char32_t c = layoutChar;
  if (catalog::isAccent(lang))
    return c == U'^' || c == U',' || c == U'`' || c == U'~' || c == U'\'' || c == U'"' ? c : 0;
  // The engines of these alphabets read '#' where the quote key gives '"'.
  if (lang == "ru" || lang == "uk" || lang == "el") return c == U'\'' ? c : c == U'"' ? U'#' : 0;
  if (lang == "ur") return c == U'[' || c == U']' ? c : 0;
  return 0;
}

stepAside asideReason(keyHandler& kh, Window fg, Window focus) {
  Desktop& d = kh.desk;
  if (fg != kh.targetWindow) {
    kh.targetWindow = fg;
    kh.target = d.targetOf(fg);
  }
  const targetKind& t = kh.target;
  stepAside why = stepAside::kNone;
  if (t.elevated) {
    why = stepAside::kElevated;
  } else if (t.console) {
    why = stepAside::kConsole;
  } else if (kh.links.excluded && !t.exeName.empty() && kh.links.excluded(t.exeName)) {
    return stepAside::kExcluded;
  } else if (d.password(fg, focus)) {
    return stepAside::kPassword;
  } else {
    return stepAside::kNone;
  }
  if (kh.links.stepAsideNotice) {
    const auto seen = std::find_if(kh.noticed.begin(), kh.noticed.end(),
                                   [&](const auto& n) { return n.first == why && n.second == t.exeName; });
    if (seen == kh.noticed.end()) {
      kh.noticed.emplace_back(why, t.exeName);
      kh.links.stepAsideNotice(why, t.exeName);
    }
  }
  return why;
}

std::string render(const keyHandler& kh, std::u32string_view keys, std::string_view engine) {
  return outputForm(kh, engines::compile(keys, kh.hookLang, engine));
}

std::string outputForm(const keyHandler& kh, std::string text) {
  const bool legacyMode = kh.hookMode == "legacy";
  const bool autoMode = kh.hookMode == "auto";
  if (catalog::hasLegacyKn(kh.hookLang) && (legacyMode || (autoMode && app::autoOldKn.load() != 0)))
    return legacy::ToLegacyKn(text);
  if (catalog::hasLegacyDev(kh.hookLang) && (legacyMode || (autoMode && app::autoOldDev.load() != 0)))
    return legacy::ToLegacyDev(text);
  return text;
}

// The key-down steps in order; the first that decides ends the call. The word is read as the key
// finds it: an interruption on the way forgets it here, and the record says what it becomes.
keyActions decideKeyDown(keyHandler& kh, std::uint32_t vkCode) {
  Desktop& d = kh.desk;
  keyActions a;
  // The engine setting is read once per key, here at the edge; the engines never read it.
  const std::string_view engine = app::currentEngine();
  if (vkCode == vk::kScroll) {
    a.word = wordNext::kReset;
    a.toggleTyping = !foregroundIsOwner(d).second;
    return a;
  }
  if (!kh.hookOn || !hasEngine(kh.hookLang)) {
    a.word = wordNext::kReset;
    return a;
  }
  if (vkCode == vk::kShift || vkCode == vk::kCapital || vkCode == vk::kLshift || vkCode == vk::kRshift)
    return a;
  // From here on the word is either retyped or forgotten.
  a.word = wordNext::kReset;
  const auto [fg, owner] = foregroundIsOwner(d);
  if (owner) return a;
  bool forgotten = false;
  if (fg != kh.lastForeground) {
    forgotten = true;
    kh.lastForeground = fg;
  }
  const Window focus = d.focusOf(fg);
  if (focus != kh.lastFocus) {
    forgotten = true;
    kh.lastFocus = focus;
  }
  if (d.clickedSinceLastKey()) forgotten = true;
  // Keys pass untouched where typing cannot be sure of the text (and a password's keys are never
  // kept); the word starts afresh after it.
  if (asideReason(kh, fg, focus) != stepAside::kNone) return a;
  // A caret the application or another program moved elsewhere: the word is not at the caret any
  // more, so the key begins a new one rather than retyping the old.
  const caretSpot spot = d.caret(fg);
  if (!forgotten && !kh.wordKeys.empty() && caretMoved(kh, spot)) forgotten = true;
  const std::u32string_view keys = forgotten ? std::u32string_view() : std::u32string_view(kh.wordKeys);
  const std::string_view shown = forgotten ? std::string_view() : std::string_view(kh.wordShown);
  if (keys.empty()) {
    wordStart(kh, fg);
    kh.wordCaret = spot;
  }
  if (sysModDown(d)) return a;

  const typeBy by = kh.wordRule.found && kh.wordRule.keys ? typeBy::kKeys : typeBy::kUnicode;
  const bool mobile = mobileOn(kh, engine);
  if (vkCode == vk::kBack) {
    // Right after a replacement, one Backspace brings back what the engine showed before it,
    // when nothing since can have moved the text: same window and control, no click, the caret
    // still on the word's line past its start.
    if (keys.empty() && kh.undoable && !forgotten &&
        !caretMovedFrom(kh.undoable->wordCaret, spot, kh.hookLang)) {
      const undoRecord& u = *kh.undoable;
      a.keys = u.keys;
      a.shown = u.before;
      a.edit = editBetween(u.typed, u.before, by, kh.lastForeground);
      a.word = wordNext::kSet;
      a.number = ++kh.wordCount;
      a.strip = mobile;
      a.undoes = true;
      a.consume = a.consumeIfRefused = true;
      return a;
    }
    if (keys.empty()) return a;
    a.keys = keys.substr(0, keys.size() - 1);
    if (!a.keys.empty()) a.shown = render(kh, a.keys, engine);
    a.edit = editBetween(shown, a.shown, by, kh.lastForeground);
    a.word = wordNext::kSet;
    a.number = kh.wordNumber;
    a.strip = mobile && !a.keys.empty();
    a.consume = a.consumeIfRefused = true;
    return a;
  }

  // While the strip shows this word's candidates, a digit puts one in the word's place and Esc
  // keeps the engine's text; either ends the word, and the key goes no further.
  const int pick = keyDown(d, vk::kShift) ? -1 : pickOf(vkCode);
  if (mobile && !keys.empty() && (pick >= 0 || vkCode == vk::kEscape)) {
    const std::vector<std::string> cands = stripShowing(kh);
    if (vkCode == vk::kEscape && !cands.empty()) {
      a.keep = keptWord{kh.hookLang, std::u32string(keys), engines::compile(keys, kh.hookLang, engine)};
      a.consume = true;
      return a;
    }
    if (pick >= 0 && std::size_t(pick) < cands.size()) {
      const std::string form = outputForm(kh, cands[std::size_t(pick)]);
      a.edit = editBetween(shown, form, by, kh.lastForeground);
      a.keep = keptWord{kh.hookLang, std::u32string(keys), cands[std::size_t(pick)]};
      a.undo = undoRecord{std::u32string(keys), std::string(shown), form, kh.wordCaret};
      a.consume = true;
      return a;
    }
  }

  const bool shift = keyDown(d, vk::kShift);
  char32_t c = keyChar(vkCode, shift, d.capsLockOn());
  if (c == 0 && vkCode != vk::kSpace && vkCode != vk::kEnter && vkCode != vk::kTab)
    c = extraKeyChar(d.keyText(vkCode, shift, d.keyboardLayout(fg)), kh.hookLang);
  if (c != 0) {
    a.keys.reserve(keys.size() + 1);
    a.keys = keys;
    a.keys.push_back(c);
    a.shown = render(kh, a.keys, engine);
    a.edit = editBetween(shown, a.shown, by, kh.lastForeground);
    a.word = wordNext::kSet;
    a.number = keys.empty() ? ++kh.wordCount : kh.wordNumber;
    a.strip = mobile;
    a.consume = true;
    return a;
  }

  // A word a Backspace brought back stays as the engine shows it, and is not learnt.
  if (keys.empty() || kh.wordUndone) return a;
  auto [best, form] = mobileWord(kh, keys, shown, engine);
  if (best.empty()) return a;
  a.keep = keptWord{kh.hookLang, std::u32string(keys), std::move(best)};
  if (form.empty()) return a;
  a.edit = editBetween(shown, form, by, kh.lastForeground);
  // Only a plain space is sure to have put one known character after the word (with Shift, some
  // programs select instead).
  if (vkCode == vk::kSpace && !shift)
    a.undo = undoRecord{std::u32string(keys), std::string(shown), form + ' ', kh.wordCaret};
  return a;
}

bool applyActions(Desktop& d, const keyActions& a) {
  if (a.toggleTyping) d.postToTray(kWmHotkey, 2, 0);
  return a.edit ? apply(d, *a.edit) : true;
}

bool commitKeyDown(keyHandler& kh, keyActions&& a, bool applied) {
  // The word kept at the last key is learnt now, unless this key undid it (or tried to and failed:
  // then what the application shows is not known). A lone Shift or Caps Lock changes nothing.
  if (a.word != wordNext::kKeep) {
    if (a.undoes) kh.pendingKeep.reset();
    settleKept(kh);
  }
  if (!applied) {
    resetWordLocked(kh);
    return a.consumeIfRefused;
  }
  switch (a.word) {
    case wordNext::kKeep: break;
    case wordNext::kReset: resetWordLocked(kh); break;
    case wordNext::kSet:
      kh.wordKeys = std::move(a.keys);
      kh.wordShown = std::move(a.shown);
      kh.wordNumber = kh.wordKeys.empty() ? 0 : a.number;
      kh.wordUndone = a.undoes;
      if (a.strip && kh.links.stripShow && !kh.wordKeys.empty()) {
        kh.links.stripShow(
            stripWord{kh.wordNumber, kh.wordKeys, kh.hookLang, kh.wordShown, kh.lastForeground});
        kh.stripUp = true;
      } else {
        hideStrip(kh);
      }
      break;
  }
  if (a.word != wordNext::kKeep) {
    kh.pendingKeep = std::move(a.keep);
    kh.undoable = std::move(a.undo);
  }
  return a.consume;
}

bool handleKey(keyHandler& kh, std::uint32_t vkCode, std::uint32_t message) {
  std::lock_guard<std::mutex> lock(kh.keyLock);
  if (message == kWmKeyDown || message == kWmSysKeyDown) {
    keyActions a = decideKeyDown(kh, vkCode);
    const bool applied = applyActions(kh.desk, a);
    const bool consumed = commitKeyDown(kh, std::move(a), applied);
    // The key-up goes where its key-down went. Once the application has seen a key-down of this
    // press (an auto-repeat can pass while a later one is consumed), it must see the key-up too,
    // or it would think the key is still held.
    if (consumed) {
      if (!contains(kh.passedDowns, vkCode)) insert(kh.swallowedUps, vkCode);
    } else {
      erase(kh.swallowedUps, vkCode);
      insert(kh.passedDowns, vkCode);
    }
    return consumed;
  }
  if (message == kWmKeyUp || message == kWmSysKeyUp) {
    erase(kh.passedDowns, vkCode);
    return erase(kh.swallowedUps, vkCode);
  }
  return false;
}

std::string hookSetKeys(keyHandler& kh, bool on, std::string_view lang, std::string_view mode) {
  std::lock_guard<std::mutex> lock(kh.keyLock);
  settleKept(kh);
  kh.hookOn = on;
  if (!lang.empty()) kh.hookLang = lang;
  if (!mode.empty()) kh.hookMode = mode;
  resetWordLocked(kh);
  return kh.hookLang;
}

void resetWordLocked(keyHandler& kh) {
  kh.wordKeys.clear();
  kh.wordShown.clear();
  kh.wordNumber = 0;
  kh.wordUndone = false;
  hideStrip(kh);
}

void resetWord(keyHandler& kh) {
  std::lock_guard<std::mutex> lock(kh.keyLock);
  settleKept(kh);
  resetWordLocked(kh);
}

void settleKept(keyHandler& kh) {
  if (kh.pendingKeep && kh.links.learn)
    kh.links.learn(kh.pendingKeep->lang, kh.pendingKeep->keys, kh.pendingKeep->word);
  kh.pendingKeep.reset();
  kh.undoable.reset();
}

void hideStrip(keyHandler& kh) {
  if (!kh.stripUp) return;
  kh.stripUp = false;
  if (kh.links.stripHide) kh.links.stripHide();
}

bool typeIntoTarget(keyHandler& kh, std::string_view text) {
  const std::u32string t = trimmed(text);
  if (t.empty()) return false;
  const Window target = kh.links.lastTarget ? kh.links.lastTarget() : 0;
  if (target == 0) return false;
  // Whatever follows, the text at the caret is no longer the word's.
  resetWord(kh);
  Desktop& d = kh.desk;
  if (!d.exists(target) || d.minimised(target)) return false;
  const targetKind kind = d.targetOf(target);
  if (kind.elevated || kind.console || d.password(target, d.focusOf(target)) ||
      (kh.links.excluded && !kind.exeName.empty() && kh.links.excluded(kind.exeName)))
    return false;
  if (target != d.foreground()) {
    focusWindow(d, target);
    d.sleepMs(80);  // the focus change settles before the first event
  }
  // Text typed into whichever window is in front instead would be worse than none.
  if (d.foreground() != target) return false;
  std::string lang, mode;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    lang = app::state.keysLang;
    mode = app::state.keysMode;
  }
  const targetRule rule = kh.links.ruleFor ? kh.links.ruleFor(target) : targetRule{};
  auto wantsLegacy = [&](const std::atomic<std::int32_t>& verdict) {
    if (mode == "legacy") return true;
    if (mode != "auto") return false;
    return rule.found ? rule.legacy : verdict.load() != 0;
  };
  std::string out = text::toUtf8(t);
  if (catalog::hasLegacyKn(lang) && wantsLegacy(app::autoOldKn)) {
    out = legacy::ToLegacyKn(out);
  } else if (catalog::hasLegacyDev(lang) && wantsLegacy(app::autoOldDev)) {
    out = legacy::ToLegacyDev(out);
  }
  out += ' ';
  return rule.found && rule.keys ? applyKeys(d, "", out, target) : apply(d, "", out);
}

void connectKeys(keyHandler* kh) { gHandler.store(kh); }

bool handleKey(std::uint32_t vkCode, std::uint32_t message) {
  keyHandler* kh = gHandler.load();
  return kh ? handleKey(*kh, vkCode, message) : false;
}

}  // namespace typing
