#include "typing/key_handler.h"

#include <algorithm>
#include <atomic>

#include "base/catalog.h"
#include "state/engine.h"
#include "state/state.h"
#include "engines/engines.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"
#include "mobile/mobile.h"
#include "typing/inject.h"

namespace typing {
namespace {

constexpr std::string_view ownerTitle = "QOLU by Vant Sila";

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

// With mobile typing, the key that ends a word first puts the best dictionary word in its place,
// so the space or punctuation lands after the replaced word.
void mobileEnd(keyHandler& kh, std::string_view engine) {
  if (kh.wordKeys.empty() || !catalog::isIndic(kh.hookLang)) return;
  if (engine != "mobile") return;
  if (!kh.links.mobilePhon || !kh.links.mobileBest) return;
  const std::string phon = kh.links.mobilePhon(kh.wordKeys, kh.hookLang);
  const std::string best = kh.links.mobileBest(kh.wordKeys, kh.hookLang, phon);
  // The dictionary's word is Unicode; a legacy target gets it in its own encoding, like the rest.
  const std::string form = best.empty() ? best : outputForm(kh, best);
  if (!form.empty() && form != kh.wordShown) typeOut(kh, kh.wordShown, form);
}

// The key-down steps in order; the first that decides ends the call.
bool keyDownLocked(keyHandler& kh, std::uint32_t vkCode) {
  Desktop& d = kh.desk;
  // The engine setting is read once per key, here at the edge; the engines never read it.
  const std::string_view engine = app::currentEngine();
  if (vkCode == vk::scroll) {
    resetWordLocked(kh);
    if (!foregroundIsOwner(d).second) d.postToTray(wmHotkey, 2, 0);
    return false;
  }
  if (!kh.hookOn || !hasEngine(kh.hookLang)) {
    resetWordLocked(kh);
    return false;
  }
  if (vkCode == vk::shift || vkCode == vk::capital || vkCode == vk::lshift || vkCode == vk::rshift)
    return false;
  const auto [fg, owner] = foregroundIsOwner(d);
  if (owner) {
    resetWordLocked(kh);
    return false;
  }
  if (fg != kh.lastForeground) {
    resetWordLocked(kh);
    kh.lastForeground = fg;
  }
  const Window focus = d.focusOf(fg);
  if (focus != kh.lastFocus) {
    resetWordLocked(kh);
    kh.lastFocus = focus;
  }
  if (clickedSinceLastKey(d)) resetWordLocked(kh);
  if (kh.wordKeys.empty()) wordStart(kh, fg);
  if (sysModDown(d)) {
    resetWordLocked(kh);
    return false;
  }

  if (vkCode == vk::back) {
    if (kh.wordKeys.empty()) return false;
    kh.wordKeys.pop_back();
    std::string text = kh.wordKeys.empty() ? std::string() : render(kh, kh.wordKeys, engine);
    if (typeOut(kh, kh.wordShown, text)) {
      kh.wordShown = std::move(text);
    } else {
      resetWordLocked(kh);
    }
    return true;
  }

  const bool shift = keyDown(d, vk::shift);
  char32_t c = keyChar(vkCode, shift, d.capsLockOn());
  if (c == 0) c = extraKeyChar(vkCode, kh.hookLang, shift);
  if (c != 0) {
    std::u32string keys = kh.wordKeys;
    keys.push_back(c);
    std::string text = render(kh, keys, engine);
    if (typeOut(kh, kh.wordShown, text)) {
      kh.wordKeys = std::move(keys);
      kh.wordShown = std::move(text);
      return true;
    }
    resetWordLocked(kh);
    return false;
  }

  mobileEnd(kh, engine);
  resetWordLocked(kh);
  return false;
}

}  // namespace

keyLinks mobileLinks() {
  keyLinks l;
  l.mobilePhon = [](std::u32string_view keys, std::string_view lang) {
    return mobile::mobilePhon(keys, lang, "mobile");
  };
  l.mobileBest = [](std::u32string_view keys, std::string_view lang, std::string_view phon) {
    return mobile::mobileBest(keys, lang, phon);
  };
  return l;
}

bool keyDown(Desktop& d, int vkCode) { return (d.asyncKeyState(vkCode) & 0x8000) != 0; }

bool sysModDown(Desktop& d) {
  return keyDown(d, vk::control) || keyDown(d, vk::menu) || keyDown(d, vk::lwin) || keyDown(d, vk::rwin);
}

bool clickedSinceLastKey(Desktop& d) {
  bool clicked = false;
  for (int b : {vk::lbutton, vk::rbutton, vk::mbutton})
    if ((d.asyncKeyState(b) & 0x8001) != 0) clicked = true;
  return clicked;
}

std::pair<Window, bool> foregroundIsOwner(Desktop& d) {
  const Window fg = d.foreground();
  return {fg, std::string_view(d.title(fg)).starts_with(ownerTitle)};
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

char32_t extraKeyChar(std::uint32_t vkCode, std::string_view lang, bool shift) {
  if (catalog::isAccent(lang)) {
    switch (vkCode) {
      case 54: return shift ? U'^' : 0;
      case 188: return shift ? 0 : U',';
      case 192: return shift ? U'~' : U'`';
      case 222: return shift ? U'"' : U'\'';
      default: return 0;
    }
  }
  if (lang == "ru" || lang == "uk" || lang == "el") return vkCode == 222 ? (shift ? U'#' : U'\'') : 0;
  if (lang == "ur") {
    if (shift) return 0;
    if (vkCode == 219) return U'[';
    if (vkCode == 221) return U']';
  }
  return 0;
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

bool handleKey(keyHandler& kh, std::uint32_t vkCode, std::uint32_t message) {
  std::lock_guard<std::mutex> lock(kh.keyLock);
  if (message == wmKeyDown || message == wmSysKeyDown) {
    const bool consumed = keyDownLocked(kh, vkCode);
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
  if (message == wmKeyUp || message == wmSysKeyUp) {
    erase(kh.passedDowns, vkCode);
    return erase(kh.swallowedUps, vkCode);
  }
  return false;
}

std::string hookSetKeys(keyHandler& kh, bool on, std::string_view lang, std::string_view mode) {
  std::lock_guard<std::mutex> lock(kh.keyLock);
  kh.hookOn = on;
  if (!lang.empty()) kh.hookLang = lang;
  if (!mode.empty()) kh.hookMode = mode;
  resetWordLocked(kh);
  return kh.hookLang;
}

void resetWordLocked(keyHandler& kh) {
  kh.wordKeys.clear();
  kh.wordShown.clear();
}

void resetWord(keyHandler& kh) {
  std::lock_guard<std::mutex> lock(kh.keyLock);
  resetWordLocked(kh);
}

void connectKeys(keyHandler* kh) { gHandler.store(kh); }
keyHandler* keysHandler() { return gHandler.load(); }

bool handleKey(std::uint32_t vkCode, std::uint32_t message) {
  keyHandler* kh = gHandler.load();
  return kh ? handleKey(*kh, vkCode, message) : false;
}

std::string hookSetConnected(bool on, std::string_view lang, std::string_view mode) {
  keyHandler* kh = gHandler.load();
  return kh ? hookSetKeys(*kh, on, lang, mode) : std::string(lang);
}

}  // namespace typing
