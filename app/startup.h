#pragma once
// The start-up steps both programs share: the locale's language, the first-setup choices and the
// default-language detection that runs once in the background.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace app {

// What asking for the single-instance lock answered.
enum class lockAnswer {
  kCreated,  // this start made it: no other instance
  kExists,   // it was there already
  kDenied,   // it is there, but this user's start may not open it (the first runs elevated)
  kFailed,   // any other failure
};
// Whether another instance runs. After another failure, openExisting (may be empty) says whether
// the lock can be opened as it stands, which only an existing one can.
bool instanceRunning(lockAnswer a, const std::function<bool()>& openExisting);

// A locale such as "hi-IN": when its language is one taken straight from the locale, it becomes
// the default language and, on a first run, the typing language. Takes stateLock.
void adoptLocaleLang(std::string_view locale);

// "--first-setup": the automatic start, typing and the switch on, saved. Takes stateLock. The
// start-up entry is the caller's (there is none on every platform).
void applyFirstSetup();

// The default-language task's work for a detected code: records it; on a first run a catalogue
// code becomes the typing language through setKeysMode, otherwise the settings are saved; then
// {"type":"deflang","lang":code} goes to every page. An empty code does nothing. Takes stateLock
// itself, so broadcast is called without it.
void adoptDefaultLang(const std::string& code,
                      const std::function<void(const nlohmann::ordered_json&)>& broadcast);

}  // namespace app
