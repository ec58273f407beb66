/*
 * Settles whether this start may go on and which language it begins with. The locale gives a first
 * choice that is only held in memory here; a detected code later replaces it and is saved. The
 * shared state is changed under stateLock, which is released before setKeysMode or the broadcast
 * runs.
 */
#include "app/startup.h"

#include <mutex>

#include "base/catalog.h"
#include "state/settings.h"
#include "state/state.h"
#include "state/keys_state.h"

namespace app {

bool instanceRunning(lockAnswer a, const std::function<bool()>& openExisting) {
  switch (a) {
    case lockAnswer::kCreated: return false;
    case lockAnswer::kExists:
    case lockAnswer::kDenied: return true;
    case lockAnswer::kFailed: break;
  }
  // No lock to be had and none to find: run rather than refuse to start.
  return openExisting && openExisting();
}

void adoptLocaleLang(std::string_view locale) {
  // "hi-IN" gives "hi"; without a hyphen, find returns npos and substr keeps the whole text.
  std::string first(locale.substr(0, locale.find('-')));
  for (char& c : first)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (!catalog::isLocaleLang(first)) return;
  std::lock_guard<std::mutex> lock(stateLock);
  state.defaultLang = first;
  if (state.firstRun) state.keysLang = first;
}

void applyFirstSetup() {
  std::lock_guard<std::mutex> lock(stateLock);
  state.autoOn = true;
  state.keysOn = true;
  state.showSwitch = true;
  saveSettingsLocked();
}

void adoptDefaultLang(const std::string& code,
                      const std::function<void(const nlohmann::ordered_json&)>& broadcast) {
  if (code.empty()) return;
  bool firstRun = false;
  {
    std::lock_guard<std::mutex> lock(stateLock);
    state.defaultLang = code;
    firstRun = state.firstRun;
    // Saved here only when setKeysMode will not do it: on a first run "ta" is left to that call,
    // while "ja", outside the catalogue, is saved here.
    if (!(firstRun && catalog::known(code))) saveSettingsLocked();
  }
  // setKeysMode takes stateLock itself and saves, broadcasts and refreshes the tray.
  if (firstRun && catalog::known(code)) typing::setKeysMode(std::nullopt, code, "");
  nlohmann::ordered_json event = nlohmann::ordered_json::object();
  event["type"] = "deflang";
  event["lang"] = code;
  if (broadcast) broadcast(event);
}

}  // namespace app
