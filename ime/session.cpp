/*
 * Turns X key symbols into the text of one word at a time. Each accepted key is appended to keys_,
 * and the preedit and candidates are then worked out again from the whole of keys_, so both always
 * follow from the keys. Whatever ends a word with text to commit goes through one function that
 * takes the text and clears the word; Escape and a focus loss clear it without returning any.
 * Candidates exist only while keys_ is not empty.
 */
#include "ime/session.h"

#include "base/catalog.h"
#include "base/utf8.h"
#include "engines/engines.h"
#include "mobile/learn_store.h"

namespace ime {

char32_t keysymChar(std::uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return char32_t(keysym);
  // Unicode key symbols are the code point plus 0x01000000, so 0x01000915 gives U+0915.
  if (keysym >= 0x01000100 && keysym <= 0x0110ffff) return char32_t(keysym - 0x01000000);
  if (keysym >= keysym::kKp0 && keysym <= keysym::kKp9) return char32_t(U'0' + (keysym - keysym::kKp0));
  return 0;
}

mobileLinks programLinks() {
  mobileLinks l;
  l.index = [](std::string_view lang) { return mobile::mobileIndexFor(lang); };
  l.learnt = [](std::string_view lang) { return mobile::learntFor(lang); };
  l.learn = [](std::string_view lang, std::u32string_view keys, std::string_view word) {
    mobile::mainLearnt()->learn(lang, keys, word);
  };
  return l;
}

std::string session::setLanguage(std::string_view lang) {
  // Ending the word here keeps its keys from being rendered again under the new language.
  std::string out = finish(false);
  lang_ = std::string(lang);
  return out;
}

std::string session::setMethod(std::string_view method) {
  std::string out = finish(false);
  const std::string_view m = catalog::normalizeEngine(method);
  method_ = std::string(m.empty() ? "classic" : m);
  return out;
}

std::string session::setSensitive(bool sensitive) {
  std::string out = finish(false);
  sensitive_ = sensitive;
  return out;
}

std::string session::setOn(bool on) {
  std::string out = finish(false);
  on_ = on;
  return out;
}

void session::forget() {
  keys_.clear();
  preedit_.clear();
  cands_.clear();
  cursor_ = 0;
}

bool session::mobileWord() const { return method_ == "mobile" && catalog::isIndic(lang_); }

void session::render() {
  // Cleared before the early returns below, so no path leaves candidates of earlier keys; the
  // highlight goes back to the first one after every edit.
  cands_.clear();
  cursor_ = 0;
  if (keys_.empty()) {
    preedit_.clear();
    return;
  }
  if (!mobileWord()) {
    preedit_ = engines::compile(keys_, lang_, method_);
    return;
  }
  preedit_ = mobile::mobilePhon(keys_, lang_, method_);
  mobile::indexPtr idx;
  if (links_.index && !mobile::dictName(lang_).empty()) idx = links_.index(lang_);
  if (!idx) return;  // no dictionary (yet): the phonetic text alone, and no table
  mobile::learntPtr learnt;
  if (links_.learnt) learnt = links_.learnt(lang_);

  const std::string typed = text::toUtf8(keys_);
  cands_ = mobile::mobileCandidates(idx.get(), typed, preedit_, kMaxCandidates, learnt.get());
}

// A negative pick means the highlighted candidate. Without candidates the preedit is returned even
// when one was asked for, and only a taken candidate is learnt. The learn call needs keys_, so it
// comes before forget().
std::string session::finish(bool takeCandidate, int pick) {
  std::string out;
  if (keys_.empty()) return out;
  if (takeCandidate && !cands_.empty()) {
    if (pick < 0) pick = cursor_;
    out = cands_[std::size_t(pick)];
    if (links_.learn) links_.learn(lang_, keys_, out);
  } else {
    out = preedit_;
  }
  forget();
  return out;
}

std::string session::pick(int index) {
  if (index < 0 || index >= int(cands_.size())) return {};
  return finish(true, index);
}

char32_t session::wordChar(std::uint32_t keysym) const {
  const char32_t c = keysymChar(keysym);
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'\\' || c == U'|') return c;
  if (c == 0) return 0;
  if (catalog::isAccent(lang_))
    return c == U'^' || c == U',' || c == U'`' || c == U'~' || c == U'\'' || c == U'"' ? c : 0;
  // The engines of these alphabets read '#' where the quote key gives '"'.
  if (lang_ == "ru" || lang_ == "uk" || lang_ == "el") return c == U'\'' ? c : c == U'"' ? U'#' : 0;
  if (lang_ == "ur") return c == U'[' || c == U']' ? c : 0;
  // Digits, spaces and other punctuation give 0, which makes key() end the word.
  return 0;
}

answer session::key(std::uint32_t sym, std::uint32_t state) {
  answer a;
  if (!on_ || sensitive_) return a;
  // Releases pass: the presses that belong to the word are consumed, and an application acts on
  // presses.
  if (state & modBit::kRelease) return a;
  // The modifier keys themselves leave the word as it is.
  if ((sym >= keysym::kShiftL && sym <= keysym::kHyperR) ||
      (sym >= keysym::kIsoFirst && sym <= keysym::kIsoLast))
    return a;
  // The word is committed as shown but the key is not consumed, so the shortcut still reaches the
  // application.
  if (state & modBit::kShortcut) {
    a.commit = finish(false);
    return a;
  }
  const bool table = !cands_.empty();
  if (sym == keysym::kBackSpace) {
    if (keys_.empty()) return a;
    // Removes the last typed key, not the last displayed character.
    keys_.pop_back();
    render();
    a.consume = true;
    return a;
  }
  if (sym == keysym::kEscape) {
    if (keys_.empty()) return a;
    forget();
    a.consume = true;
    return a;
  }
  if (table) {
    const int n = int(cands_.size());
    if (sym == keysym::kDown || sym == keysym::kRight) {
      cursor_ = (cursor_ + 1) % n;
      a.consume = true;
      return a;
    }
    if (sym == keysym::kUp || sym == keysym::kLeft) {
      // Adding n keeps the sum from going negative: with 5 candidates, up from 0 gives (0 + 5 - 1)
      // % 5 = 4.
      cursor_ = (cursor_ + n - 1) % n;
      a.consume = true;
      return a;
    }
    if (sym == keysym::kReturn || sym == keysym::kKpEnter) {
      a.commit = finish(true);
      a.consume = true;
      return a;
    }
    const char32_t d = keysymChar(sym);
    // With 3 candidates, 1 to 3 (keypad too) pick indexes 0 to 2, while 4 falls through, ends the
    // word and is committed after it.
    if (d >= U'1' && d <= U'0' + char32_t(n)) {
      a.commit = finish(true, int(d - U'1'));
      a.consume = true;
      return a;
    }
  }
  if (const char32_t c = wordChar(sym)) {
    keys_.push_back(c);
    render();
    a.consume = true;
    return a;
  }
  // Any other key ends the word. A character that is typed is committed with it, so the
  // application gets both in order; another key (Enter, Tab, the arrows) goes on after the word.
  a.commit = finish(mobileWord());
  // With no word pending the commit is empty, so the character passes to the application
  // untouched.
  if (const char32_t c = keysymChar(sym); c != 0 && !a.commit.empty()) {
    text::appendUtf8(a.commit, c);
    a.consume = true;
  }
  return a;
}

}  // namespace ime
