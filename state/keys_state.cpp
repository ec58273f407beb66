/*
 * Applies changes of the typing state and passes them on through the links set by connectState.
 * setKeysMode works in two steps: under stateLock it validates, sets the hook, saves and builds
 * the message; with the lock released it broadcasts and refreshes the tray. setEngine stores its
 * value first, then takes the same path with nothing else to change.
 */
#include "state/keys_state.h"

#include <mutex>

#include "base/catalog.h"
#include "state/settings.h"
#include "state/state.h"
#include "state/engine.h"

namespace typing {
namespace {

using ordered_json = nlohmann::ordered_json;

// Filled once at start-up, before any task that changes the state exists; read-only afterwards.
stateLinks gLinks;

bool isMode(std::string_view m) { return m == "unicode" || m == "legacy" || m == "auto"; }

}  // namespace

void connectState(stateLinks links) { gLinks = std::move(links); }

void hookSet(bool on, std::string_view lang, std::string_view mode) {
  // The handler's answer counts, not lang, which may be empty to keep the current language.
  std::string held = gLinks.keyHandler ? gLinks.keyHandler(on, lang, mode) : std::string(lang);
  // Build the index while the user is still deciding, whatever the engine: mobile typing then
  // has it ready before the first word ends.
  if (catalog::isIndic(held) && gLinks.mobileIndex) gLinks.mobileIndex(held);
}

ordered_json setKeysMode(std::optional<bool> on, std::string_view lang, std::string_view mode) {
  ordered_json message;
  bool saved = true;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::sharedState& s = app::state;
    if (isMode(mode)) s.keysMode = mode;
    if (!lang.empty() && catalog::known(lang)) s.keysLang = lang;
    if (on) s.keysOn = *on;
    // Checked even when on was not given, so a state loaded as on is also switched off when there
    // is no hook.
    if (s.keysOn && !app::hooksAvailable.load()) s.keysOn = false;
    hookSet(s.keysOn, s.keysLang, s.keysMode);
    // Saved and described under the same lock, so the file and the message show one state.
    saved = app::saveSettingsLocked();
    message = keysStateLocked("");
  }
  if (gLinks.broadcast) gLinks.broadcast(message);
  if (gLinks.trayRefresh) gLinks.trayRefresh();
  if (!saved) {
    // Added after the broadcast, so the pages' copy lacks both members.
    message["saved"] = false;
    message["message"] = app::kSettingNotSaved;
  }
  return message;
}

bool setEngine(std::string_view value) {
  if (!app::storeEngine(value)) return true;
  // "saved" is present only after a failed save, so its absence means success.
  return !setKeysMode(std::nullopt, "", "").contains("saved");
}

ordered_json keysStateLocked(std::string_view error) {
  const app::sharedState& s = app::state;
  ordered_json langs = ordered_json::object();
  ordered_json order = ordered_json::array();
  for (std::string_view code : catalog::kLangOrder) {
    langs[std::string(code)] = std::string(catalog::langName(code));
    order.push_back(std::string(code));
  }
  ordered_json m = ordered_json::object();
  m["type"] = "keys";
  m["on"] = s.keysOn;
  m["lang"] = s.keysLang;
  m["mode"] = s.keysMode;
  m["engine"] = std::string(app::currentEngine());
  m["autoOld"] = app::autoOldKn.load() != 0 || app::autoOldDev.load() != 0;
  m["langs"] = std::move(langs);
  m["order"] = std::move(order);
  m["available"] = app::hooksAvailable.load();
  m["error"] = std::string(error);
  return m;
}

}  // namespace typing
