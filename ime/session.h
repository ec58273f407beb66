#pragma once
// One input context of an input-method framework, with no framework in it: keys come in as X key
// symbols with their modifier state, and each key's answer says what the framework shell must do
// (commit this text, let the key go to the application or not) and what the context shows after
// it (the word's preedit text, the candidates of mobile typing). The same engines and catalogue as
// the other programs turn the word's keys into text; nothing here keeps or logs what is typed
// beyond the current word.
//
// Focus and resets: the shell shows the preedit in the framework's commit mode, so when the
// application loses the focus or resets the context (a click elsewhere in the text), the
// framework itself commits what the preedit shows; the session then only forgets the word.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mobile/learn.h"
#include "mobile/mobile.h"

namespace ime {

// X key symbols the session tells apart (the values every X and Wayland framework passes).
namespace keysym {
constexpr std::uint32_t kBackSpace = 0xff08, kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b;
constexpr std::uint32_t kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;
constexpr std::uint32_t kKpEnter = 0xff8d, kKp0 = 0xffb0, kKp9 = 0xffb9;
constexpr std::uint32_t kShiftL = 0xffe1, kHyperR = 0xffee;     // the modifier keys themselves
constexpr std::uint32_t kIsoFirst = 0xfe01, kIsoLast = 0xfe13;  // level and group shifts
}  // namespace keysym

// The modifier state's bits that matter here.
namespace modBit {
constexpr std::uint32_t kShift = 1u << 0, kLock = 1u << 1, kControl = 1u << 2, kMod1 = 1u << 3;
constexpr std::uint32_t kMod4 = 1u << 6, kSuper = 1u << 26, kHyper = 1u << 27, kMeta = 1u << 28;
constexpr std::uint32_t kRelease = 1u << 30;
// Held with a key, these make it a shortcut of the application.
constexpr std::uint32_t kShortcut = kControl | kMod1 | kMod4 | kSuper | kHyper | kMeta;
}  // namespace modBit

// The character a key symbol types (Latin-1 and the Unicode range, keypad digits), or 0.
char32_t keysymChar(std::uint32_t keysym);

// What mobile typing reaches in mobile/. Left empty: no candidates, no learning.
struct mobileLinks {
  // The language's index, or none while it is built; must not wait.
  std::function<mobile::indexPtr(std::string_view lang)> index;
  // The user's learnt words of the language, or none.
  std::function<mobile::learntPtr(std::string_view lang)> learnt;
  // The user kept word for these keys.
  std::function<void(std::string_view lang, std::u32string_view keys, std::string_view word)> learn;
};
// Filled from the program's dictionaries and learnt-words store.
mobileLinks programLinks();

// How many candidates the lookup table shows.
constexpr int kMaxCandidates = 8;

// A key's answer.
struct answer {
  bool consume = false;  // the application never sees the key
  std::string commit;    // committed before anything else, "" for none
  bool operator==(const answer&) const = default;
};

class session {
 public:
  explicit session(mobileLinks links = {}) : links_(std::move(links)) {}

  // Language (a catalogue code) and method ("classic", "phonetic", "mobile"); either change
  // commits the word as it is shown, into the returned text.
  std::string setLanguage(std::string_view lang);
  std::string setMethod(std::string_view method);
  // A password or PIN field: every key passes and nothing is shown. Entering one commits the word.
  std::string setSensitive(bool sensitive);
  // Typing switched on or off (the framework's enable and disable); off commits the word.
  std::string setOn(bool on);
  // The application lost the focus or reset the context; the framework committed the preedit.
  void forget();

  answer key(std::uint32_t keysym, std::uint32_t state);
  // A candidate of the table clicked: committed as a number key would; "" when there is none.
  std::string pick(int index);

  const std::string& preedit() const { return preedit_; }
  const std::vector<std::string>& candidates() const { return cands_; }
  int cursor() const { return cursor_; }
  const std::string& language() const { return lang_; }
  const std::string& method() const { return method_; }
  bool on() const { return on_; }
  bool sensitive() const { return sensitive_; }
  bool inWord() const { return !keys_.empty(); }

 private:
  bool mobileWord() const;
  void render();
  // Ends the word: returns the text to commit (the highlighted candidate in mobile typing).
  std::string finish(bool takeCandidate, int pick = -1);
  char32_t wordChar(std::uint32_t keysym) const;

  mobileLinks links_;
  std::string lang_ = "kn";
  std::string method_ = "classic";
  bool on_ = true;
  bool sensitive_ = false;
  std::u32string keys_;
  std::string preedit_;
  std::vector<std::string> cands_;
  int cursor_ = 0;
};

}  // namespace ime
