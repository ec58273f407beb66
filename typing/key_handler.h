#pragma once
// The key handler: decides for every physical key whether it belongs to the word being typed in
// the script, keeps that word's Latin keys, and retypes the word on screen through the injectors.
// The word buffer always describes the word at the caret of the focused control; whenever that
// cannot be assumed any more (another window or control, a click, a shortcut) it is forgotten.
// A key-down is decided first, as a record of what to do; applying that record is a separate step,
// and the word takes its new state only when the typing went in.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "typing/desktop.h"
#include "typing/inject.h"
#include "typing/strip.h"

namespace typing {

// The rule output-form detection knows for a window's process.
struct targetRule {
  bool found = false;
  bool legacy = false;  // the automatic mode types the legacy encoding there
  bool keys = false;    // type with key strokes and Alt codes rather than Unicode events
  bool operator==(const targetRule&) const = default;
};

// What the key handler reaches in other subsystems. Start-up fills these before the hook runs; a
// link left empty is skipped (no rule found, no caret check, no refresh, no mobile replacement).
struct keyLinks {
  // The rule for the window's process; also starts learning a process not seen before. Must only
  // look up a map: it runs inside the keyboard hook.
  std::function<targetRule(Window)> ruleFor;
  // Hands the window to the caret watcher without waiting; a request already queued wins.
  std::function<void(Window)> caretCheck;
  // Redraws the tray icon, its tooltip and the switch, without waiting (a posted message).
  std::function<void()> trayRefresh;
  // Mobile typing: the phonetic text of the keys, and the dictionary word to put in place of the
  // typed word ("" for none). Neither may wait for a dictionary index to be built.
  std::function<std::string(std::u32string_view keys, std::string_view lang)> mobilePhon;
  std::function<std::string(std::u32string_view keys, std::string_view lang, std::string_view phon)>
      mobileBest;
  // The last window the user worked in (0 when none was seen), for typed-in finished text.
  std::function<Window()> lastTarget;
  // The program (its executable's file name, as the system reports it) is on the user's list of
  // programs where keys always pass. Runs inside the keyboard hook at every key: a look-up only.
  std::function<bool(std::string_view exeName)> excluded;
  // Typing steps aside in a program for a reason the user should hear about (a console, a program
  // of higher integrity); called once per program and reason, without waiting.
  std::function<void(stepAside why, std::string_view exeName)> stepAsideNotice;
  // The candidate strip (mobile typing): shows the word's candidates near the caret, and hides.
  // Both only post a request and never wait; left empty where there is no strip (or it is off).
  std::function<void(stripWord)> stripShow;
  std::function<void()> stripHide;
  // The candidates the strip has on screen for word number w; empty when none.
  std::function<std::vector<std::string>(std::uint64_t w)> stripShowing;
  // Learning: the user kept word for these keys (posted to the store; never waits).
  std::function<void(std::string_view lang, std::u32string_view keys, std::string_view word)> learn;
};

// The links to mobile/ filled in; output-form detection's and the tray's are left to start-up.
keyLinks mobileLinks();

// A word of mobile typing the user kept: learnt at the next key, unless that key undoes it.
struct keptWord {
  std::string lang;
  std::u32string keys;
  std::string word;  // Unicode
  bool operator==(const keptWord&) const = default;
};

// What a Backspace right after a replacement brings back.
struct undoRecord {
  std::u32string keys;  // the word's keys
  std::string before;   // what the application showed for them before the replacement
  std::string typed;    // what it shows since: the replacement, and the space that ended the word
  caretSpot wordCaret;  // where the word began
  bool operator==(const undoRecord&) const = default;
};

struct keyHandler {
  keyHandler(Desktop& d, keyLinks l) : desk(d), links(std::move(l)) {}

  Desktop& desk;
  const keyLinks links;

  std::mutex keyLock;  // taken after stateLock, never before it
  // Guarded by keyLock.
  std::u32string wordKeys;                  // the Latin keys of the current word
  std::string wordShown;                    // what was last typed for it: what the application shows
  std::vector<std::uint32_t> swallowedUps;  // consumed key-downs whose key-up is still to come
  std::vector<std::uint32_t> passedDowns;   // passed key-downs whose key-up is still to come
  Window lastForeground = 0;
  Window lastFocus = 0;
  targetRule wordRule;      // found for the foreground window when the word began
  caretSpot wordCaret;      // where the caret stood when the word began
  Window targetWindow = 0;  // the window targetKind describes
  targetKind target;
  std::vector<std::pair<stepAside, std::string>> noticed;  // notices already asked for
  // Mobile typing.
  std::uint64_t wordCount = 0;          // words started; the current word's number for the strip
  std::uint64_t wordNumber = 0;         // the current word's, 0 when there is none
  bool wordUndone = false;              // the word is one a Backspace brought back: not replaced again
  bool stripUp = false;                 // the strip was asked to show and not yet to hide
  std::optional<keptWord> pendingKeep;  // learnt at the next key unless it undoes the word
  std::optional<undoRecord> undoable;   // armed by a replacement, for the next key only
  bool hookOn = false;
  std::string hookLang = "kn";
  std::string hookMode = "auto";
};

// Window messages handleKey tells apart.
constexpr std::uint32_t kWmKeyDown = 0x100, kWmKeyUp = 0x101, kWmSysKeyDown = 0x104, kWmSysKeyUp = 0x105;

// What becomes of the word once the record's typing went in. Typing that was refused always
// forgets it.
enum class wordNext : std::uint8_t { kKeep, kReset, kSet };

// What one key-down comes to.
struct keyActions {
  bool consume = false;           // drop the key, once the typing went in (or there was none)
  bool consumeIfRefused = false;  // drop it also when the injector refused the typing
  bool toggleTyping = false;      // Scroll Lock: the tray switches typing on or off
  // The word retyped (Backspaces over what differs, then the new tail), or at a word's end the
  // mobile dictionary's word put in its place. How it is typed follows the word's rule.
  std::optional<textEdit> edit;
  wordNext word = wordNext::kKeep;
  std::u32string keys;       // with wordNext::kSet: the word's keys
  std::string shown;         // and what the application shows for them
  std::uint64_t number = 0;  // with wordNext::kSet: the word's number
  // Mobile typing: show the word's candidates (with wordNext::kSet), the word the user keeps,
  // what a Backspace right after this key brings back, and whether this key is that Backspace.
  bool strip = false;
  std::optional<keptWord> keep;
  std::optional<undoRecord> undo;
  bool undoes = false;
  bool operator==(const keyActions&) const = default;
};

// The key-down's record. It notes what it saw on the way (the window and control in front, the
// target's rule when a word starts, with the output-form verdict that follows from it) but leaves
// the word itself as it is. The caller holds keyLock.
keyActions decideKeyDown(keyHandler& kh, std::uint32_t vkCode);
// Posts the tray's message and sends the typing. false when the injector refused the typing or
// the system took fewer events than were sent.
bool applyActions(Desktop& d, const keyActions& a);
// The word's new state, and whether the key is dropped. The caller holds keyLock.
bool commitKeyDown(keyHandler& kh, keyActions&& a, bool applied);

// One physical key event (the hook passes injected ones on without asking). true: drop the event.
// A key-down is decided, applied and committed under keyLock.
bool handleKey(keyHandler& kh, std::uint32_t vkCode, std::uint32_t message);

// The word's text in the output form now wanted: the engine's, then the legacy encoding when the
// mode says legacy, or auto with the target's verdict. The caller holds keyLock.
std::string render(const keyHandler& kh, std::u32string_view keys, std::string_view engine);
// Script text in that output form.
std::string outputForm(const keyHandler& kh, std::string text);

// The Latin character a key gives when it belongs to a word, or 0.
char32_t keyChar(std::uint32_t vkCode, bool shift, bool capsLock);
// The few further characters some languages type with, given what the key types in the user's
// keyboard layout; 0 when the character is not one of them.
char32_t extraKeyChar(char32_t layoutChar, std::string_view lang);
// Why typing leaves the window in front alone at this key, kNone when it may type.
stepAside asideReason(keyHandler& kh, Window fg, Window focus);
// The language has an engine, so the handler can be active for it.
bool hasEngine(std::string_view lang);

// The foreground window, and whether it is the program's own app window.
std::pair<Window, bool> foregroundIsOwner(Desktop& d);

// Under keyLock: takes on, and language and mode unless "", and forgets the word. Returns the
// language now held. The key handler's side of hookSet.
std::string hookSetKeys(keyHandler& kh, bool on, std::string_view lang, std::string_view mode);
// Forgets the word under keyLock; the text already typed stays in the application.
void resetWord(keyHandler& kh);
void resetWordLocked(keyHandler& kh);
// Learns the word kept at the last key (mobile typing) and forgets what a Backspace could undo.
// The caller holds keyLock.
void settleKept(keyHandler& kh);
// Asks the strip to hide if it was asked to show. The caller holds keyLock.
void hideStrip(keyHandler& kh);

// Types a finished text (and a space) into the window the user worked in last, bringing it to the
// front first, and forgets the word. true only when the window exists, is not minimised, is in
// front after focusing, no modifier is held and the system took every event.
bool typeIntoTarget(keyHandler& kh, std::string_view text);

// The program's handler, for the hook procedure. Connected once at start-up, before the hook.
void connectKeys(keyHandler* kh);
bool handleKey(std::uint32_t vkCode, std::uint32_t message);  // passes everything until connected

}  // namespace typing
