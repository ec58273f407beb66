#include "state/settings.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "base/ascii.h"
#include "base/catalog.h"
#include "state/state.h"
#include "state/engine.h"

namespace app {
namespace {

using ordered_json = nlohmann::ordered_json;

// The file's members in their fixed order; reading and writing both walk this table.
struct member {
  const char* key;
  std::variant<bool settingsFile::*, std::int32_t settingsFile::*, std::string settingsFile::*,
               std::vector<std::string> settingsFile::*, std::vector<legacyFontName> settingsFile::*>
      field;
};
// clang-format off
const member kMembers[] = {
    {"keysOn", &settingsFile::KeysOn},       {"keysLang", &settingsFile::KeysLang},
    {"trayHint", &settingsFile::TrayHint},   {"hideSwitch", &settingsFile::HideSwitch},
    {"autoOn", &settingsFile::AutoOn},       {"switchX", &settingsFile::SwitchX},
    {"switchY", &settingsFile::SwitchY},     {"hasPos", &settingsFile::HasPos},
    {"fontsDone2", &settingsFile::FontsDone}, {"defaultLang", &settingsFile::DefLang},
    {"keysMode", &settingsFile::KeysMode},   {"engine", &settingsFile::Engine},
    {"exclude", &settingsFile::Exclude},     {"showStrip", &settingsFile::ShowStrip},
    {"legacyFonts", &settingsFile::LegacyFonts},
    {"unicodeFontKn", &settingsFile::UnicodeFontKn}, {"unicodeFontDev", &settingsFile::UnicodeFontDev},
    {"legacyFontKn", &settingsFile::LegacyFontKn},   {"legacyFontDev", &settingsFile::LegacyFontDev},
};
// clang-format on

// The exact member if there is one; otherwise the last one whose name differs only in case, as a
// reader that takes the members in order would end up with.
const ordered_json* findMember(const ordered_json& obj, const char* key) {
  auto exact = obj.find(key);
  if (exact != obj.end()) return &*exact;
  const ordered_json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (text::sameIgnoringCase(it.key(), key)) found = &it.value();
  return found;
}

// Each take() leaves the field untouched (zero) when the value has another type.
void take(const ordered_json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}
void take(const ordered_json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}
void take(const ordered_json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return;
  out.clear();
  for (const ordered_json& e : v)
    if (e.is_string()) out.push_back(e.get<std::string>());
}
void take(const ordered_json& v, std::vector<legacyFontName>& out) {
  if (!v.is_array()) return;
  out.clear();
  for (const ordered_json& e : v) {
    if (!e.is_object()) continue;
    const ordered_json* name = findMember(e, "name");
    const ordered_json* script = findMember(e, "script");
    if (name && script && name->is_string() && script->is_string())
      out.push_back({name->get<std::string>(), script->get<std::string>()});
  }
}
void take(const ordered_json& v, std::int32_t& out) {
  // Only integer literals that fit; 1.0, 1e3 and out-of-range numbers count as the wrong type.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) out = std::int32_t(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
      out = std::int32_t(i);
  }
}

ordered_json put(const std::vector<legacyFontName>& fonts) {
  ordered_json list = ordered_json::array();
  for (const legacyFontName& f : fonts) list.push_back(ordered_json{{"name", f.name}, {"script", f.script}});
  return list;
}
template <typename T>
ordered_json put(const T& v) {
  return v;
}

// Guarded by stateLock.
settingsPlace gPlace;
std::function<void(const std::string&)> gNotify;
std::string gPageNotice;    // not yet shown to a page
bool gSaveFailing = false;  // the last save failed

settingsPlace currentPlace() {
  std::lock_guard<std::mutex> lock(stateLock);
  return gPlace;
}

disk::Files& filesOf(const settingsPlace& p) { return p.files ? *p.files : disk::systemFiles(); }
std::filesystem::path fileOf(const settingsPlace& p) {
  return (p.dir.empty() ? dataDir() : p.dir) / "settings.json";
}

bool isMode(std::string_view m) { return m == "legacy" || m == "unicode" || m == "auto"; }

bool isSettingsDocument(std::string_view bytes) {
  return ordered_json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false).is_object();
}

// Renames the unreadable file aside under a name no file has; the name, or "" when it could not be
// moved (it then stays where it is, and so do the user's bytes until the first save).
std::string keepBadFile(const settingsPlace& p) {
  return disk::keepAside(filesOf(p), fileOf(p), p.now ? p.now() : std::time(nullptr));
}

}  // namespace

std::vector<std::string> defaultExcludeNames() { return defaultExcluded(); }

settingsFile decodeSettings(std::string_view bytes) {
  settingsFile f;
  ordered_json doc = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return f;  // a syntax error (discarded) or another kind of value
  for (const member& m : kMembers) {
    const ordered_json* v = findMember(doc, m.key);
    if (v) std::visit([&](auto field) { take(*v, f.*field); }, m.field);
  }
  return f;
}

std::string encodeSettings(const settingsFile& f) {
  ordered_json doc = ordered_json::object();
  for (const member& m : kMembers) std::visit([&](auto field) { doc[m.key] = put(f.*field); }, m.field);
  // Replacing bad UTF-8 keeps a save from throwing while the caller holds stateLock.
  return doc.dump(1, ' ', false, ordered_json::error_handler_t::replace);
}

void setSettingsPlace(settingsPlace place) {
  std::lock_guard<std::mutex> lock(stateLock);
  gPlace = std::move(place);
  // Another file: nothing has failed with it yet.
  gSaveFailing = false;
  gPageNotice.clear();
}

std::string settingsResetNotice(std::string_view keptName) {
  std::string text = "Your settings file could not be read, so QOLU started with its defaults.";
  if (keptName.empty()) return text + " It will be replaced at the next change.";
  return text + " The old file is kept as " + std::string(keptName) + ".";
}

void setSettingsNotify(std::function<void(const std::string& text)> notify) {
  std::lock_guard<std::mutex> lock(stateLock);
  gNotify = std::move(notify);
}

std::string takeSettingsNoticeLocked() { return std::exchange(gPageNotice, std::string()); }

void loadSettings() {
  settingsPlace place = currentPlace();
  std::string bytes;
  const bool readable = filesOf(place).read(fileOf(place), bytes);
  const bool usable = readable && isSettingsDocument(bytes);
  const settingsFile f = usable ? decodeSettings(bytes) : settingsFile{};
  // Kept before anything can save over it.
  const std::string notice = readable && !usable ? settingsResetNotice(keepBadFile(place)) : "";

  std::lock_guard<std::mutex> lock(stateLock);
  if (!notice.empty()) {
    gPageNotice = notice;
    if (gNotify) gNotify(notice);
  }
  sharedState& s = state;
  s.firstRun = !readable;
  s.keysOn = f.KeysOn;
  if (catalog::known(f.KeysLang)) s.keysLang = f.KeysLang;
  s.trayHint = f.TrayHint;
  s.showSwitch = !f.HideSwitch;
  s.fontsDone = f.FontsDone;
  s.defaultLang = f.DefLang;
  app::storeEngine(f.Engine);  // maps the old names; ignores anything that is not an engine
  if (isMode(f.KeysMode)) s.keysMode = f.KeysMode;
  s.autoOn = f.AutoOn;
  s.switchX = f.SwitchX;
  s.switchY = f.SwitchY;
  s.hasPos = f.HasPos;
  setExcludedLocked(f.Exclude);
  s.showStrip = f.ShowStrip;
  setDocumentFontsLocked({f.LegacyFonts, f.UnicodeFontKn, f.UnicodeFontDev, f.LegacyFontKn, f.LegacyFontDev});
  if (startup.startSwitch || (startup.startHidden && s.autoOn)) s.keysOn = true;
}

bool saveSettingsLocked() {
  const sharedState& s = state;
  settingsFile f;
  f.KeysOn = s.keysOn;
  f.KeysLang = s.keysLang;
  f.TrayHint = s.trayHint;
  f.HideSwitch = !s.showSwitch;
  f.AutoOn = s.autoOn;
  f.SwitchX = s.switchX;
  f.SwitchY = s.switchY;
  f.HasPos = s.hasPos;
  f.FontsDone = s.fontsDone;
  f.DefLang = s.defaultLang;
  f.KeysMode = s.keysMode;
  f.Engine = std::string(app::currentEngine());
  f.Exclude = s.exclude;
  f.ShowStrip = s.showStrip;
  f.LegacyFonts = s.docFonts.legacy;
  f.UnicodeFontKn = s.docFonts.unicodeKn;
  f.UnicodeFontDev = s.docFonts.unicodeDev;
  f.LegacyFontKn = s.docFonts.legacyKn;
  f.LegacyFontDev = s.docFonts.legacyDev;
  const bool saved = disk::replaceFile(filesOf(gPlace), fileOf(gPlace), encodeSettings(f));
  if (!saved && !gSaveFailing) {
    gPageNotice = kSettingsNotSavedNotice;
    if (gNotify) gNotify(kSettingsNotSavedNotice);
  }
  gSaveFailing = !saved;
  return saved;
}

}  // namespace app
