#pragma once
// The one way the typing state changes: on/off, language, output mode and engine. A change is
// validated under stateLock, handed to the key handler, saved, sent to every page as the
// keys-state message and shown by the tray.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace typing {

// Where a state change goes besides the shared state. The key handler, the local server, the tray
// and the dictionary index fill these in at start-up, before any task that can change the state
// runs; a link left empty is skipped.
struct stateLinks {
  // Key handler: under keyLock take on, and language and mode unless they are "", forget the word
  // being typed; return the language the handler now holds. Called with stateLock held.
  std::function<std::string(bool on, std::string_view lang, std::string_view mode)> keyHandler;
  // Local server: send one event to every open page. It takes stateLock itself, so it is never
  // called with stateLock held.
  std::function<void(const nlohmann::ordered_json& event)> broadcast;
  // Tray: post WM_APP_REFRESH to the tray window if it exists. Called without stateLock.
  std::function<void()> trayRefresh;
  // Dictionary index: have the index of an Indic language built in the background and return at
  // once. Called with stateLock held (after keyLock was released), so it may only hand the
  // language on, never wait for or take another lock.
  std::function<void(const std::string& lang)> mobileIndex;
};
void connectState(stateLinks links);

// Gives the key handler a new state (an empty language or mode leaves that part); forgets the
// current word; starts the dictionary index of the handler's language when it is Indic.
void hookSet(bool on, std::string_view lang, std::string_view mode);

// Applies what is valid (mode exactly "unicode", "legacy" or "auto"; a catalogue language; on when
// given, but never on without the keyboard hook), then sets the hook, saves, broadcasts and
// refreshes the tray, even when nothing changed. Takes stateLock itself. Returns the message;
// when settings.json could not be written it also carries "saved": false and the text to show
// ("message"), while the change stays applied for this run. Only the caller gets those two.
nlohmann::ordered_json setKeysMode(std::optional<bool> on, std::string_view lang, std::string_view mode);

// Stores the engine ("kgp" and "keypad" are the old names of "classic" and "mobile") and
// re-applies the state as setKeysMode does; an unknown engine changes nothing and sends nothing.
// false only when the change could not be saved.
bool setEngine(std::string_view value);

// The keys-state message from the shared state; the caller holds stateLock.
nlohmann::ordered_json keysStateLocked(std::string_view error);

}  // namespace typing
