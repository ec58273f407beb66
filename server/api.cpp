/*
 * Answers the pages' JSON requests and turns them into calls on the typing state, the converters,
 * translation and the platform links. addAPI ties paths to handlers; a handler that takes input
 * decodes its raw body under a size cap, picks members by name, calls the module that does the
 * work and writes the result as JSON. Two things are shared: gLinks, set by connectAPI before
 * requests arrive, and app::state, guarded by app::stateLock. That lock is a plain mutex, so
 * optsState and setOpts, which take it themselves, must be called without it. Option changes go
 * through setOpts, which also saves and broadcasts them.
 */
#include "server/api.h"

#include <mutex>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/catalog.h"
#include "state/engine.h"
#include "state/settings.h"
#include "state/state.h"
#include "base/utf8.h"
#include "engines/engines.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"
#include "mobile/api.h"
#include "server/document_api.h"
#include "server/events.h"
#include "server/json.h"
#include "server/pairing.h"
#include "translate/text.h"
#include "translate/translate.h"
#include "state/keys_state.h"

namespace server {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using request = httplib::Request;
using response = httplib::Response;

// Filled once at start-up before the server runs (tests: before each case); read-only afterwards.
apiLinks gLinks;

// optsState calls this with app::stateLock held, so a loginGet link must not take that lock
// itself: the mutex is not recursive and the thread would wait for itself.
bool loginNow() { return gLinks.loginGet ? gLinks.loginGet() : false; }

void noContent(response& w) {
  w.status = 204;
  w.body.clear();
}

// A job that must not hold up the answer.
void inBackground(const std::function<void()>& job) {
  // The thread gets its own copy of the job, so the reference may end with the request. Nobody
  // joins the thread, and an exception that leaves the job would end the whole process.
  if (job) std::thread(job).detach();
}

// The first bundle a page needs in one answer. What depends on app::state is copied under one
// lock, and the JSON is put together after the lock is released.
void hello(const request&, response& w, const std::string&) {
  ordered_json keys;
  std::string defaultLang;
  std::string notice;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    pageSeen = true;
    keys = typing::keysStateLocked("");
    defaultLang = app::state.defaultLang;
    notice = app::takeSettingsNoticeLocked();
  }
  // A map's keys in ascending order, the messages inside in their own.
  ordered_json out = ordered_json::object();
  out["defaultLang"] = defaultLang;
  out["desktop"] = true;
  out["fonts"] = gLinks.fontsState ? gLinks.fontsState() : noFontsState();
  out["keys"] = std::move(keys);
  // Must stay outside the locked block above: optsState locks app::stateLock again.
  out["opts"] = optsState();
  // The pages word what the system does (fonts, start-up, the microphone) by this.
#ifdef _WIN32
  out["platform"] = "windows";
#else
  out["platform"] = "linux";
#endif
  // Once: the first page that asks shows it.
  if (!notice.empty()) out["settingsNotice"] = notice;
  out["version"] = kVersion;
  writeJSON(w, 200, out);
}

void ping(const request&, response& w, const std::string&) {
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    pageSeen = true;
  }
  noContent(w);
}

// Anything but a POST only reports the typing state; a POST changes it and answers with what
// setKeysMode returns.
void keys(const request& req, response& w, const std::string& raw) {
  if (req.method != "POST") {
    ordered_json message;
    {
      std::lock_guard<std::mutex> lock(app::stateLock);
      message = typing::keysStateLocked("");
    }
    writeJSON(w, 200, message);
    return;
  }
  const json body = decodeBody(raw, kSmallBody);
  const std::string engine = bodyString(body, "engine");
  // Stored without a change of its own: the setKeysMode below re-applies and announces it.
  if (!engine.empty()) app::storeEngine(engine);
  writeJSON(w, 200,
            typing::setKeysMode(bodyBool(body, "on"), bodyString(body, "lang"), bodyString(body, "mode")));
}

// Both list members are checked before setOpts runs, so a POST with a good exclude and a bad font
// changes nothing at all. GET and an accepted POST share the same answer, the full options read
// back after the change.
void opts(const request& req, response& w, const std::string& raw) {
  bool saved = true;
  if (req.method == "POST") {
    const json body = decodeBody(raw, kOptsBody);
    std::optional<std::vector<std::string>> exclude;
    if (!excludeMember(body, exclude)) {
      writeJSON(w, 400, json{{"error", "exclude: up to 64 program names, no paths"}});
      return;
    }
    documentFontsChange fonts;
    if (!documentFontsMember(body, fonts)) {
      writeJSON(w, 400, json{{"error", "fonts: up to 64 legacy fonts with a name and a script (kn, dev)"}});
      return;
    }
    saved = setOpts(bodyBool(body, "showSwitch"), bodyBool(body, "autoOn"), bodyBool(body, "login"),
                    std::move(exclude), bodyBool(body, "showStrip"), std::move(fonts));
  }
  ordered_json out = optsState();
  // A failed save is still a 200, because the new options are in force for this run; the two extra
  // members let the page say that they were not kept.
  if (!saved) {
    out["saved"] = false;
    out["message"] = app::kSettingNotSaved;
  }
  writeJSON(w, 200, out);
}

void online(const request&, response& w, const std::string&) {
  writeJSON(w, 200, json{{"online", translate::internetUp()}});
}

void translateRoute(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kTranslateBody);
  const std::string text = bodyString(body, "text");
  const std::string to = bodyString(body, "to");
  // Text of nothing but white space counts as empty here, though the text is passed on untrimmed
  // when it has anything else in it.
  if (translate::trimSpace(text).empty() || to.empty()) {
    writeJSON(w, 400, json{{"error", "nothing to translate"}});
    return;
  }
  const translate::result r = translate::translateText(text, bodyString(body, "from"), to);
  // Whatever made the translation fail, the page gets the one error "offline".
  if (!r.ok()) {
    writeJSON(w, 502, json{{"error", "offline"}});
    return;
  }
  // The answer's "from" is the source language the result names, which matters when the request
  // left "from" out.
  writeJSON(w, 200, json{{"text", r.text}, {"from", r.source}});
}

// Shared by both converter routes so that they answer alike. looksLegacy judges the text as it
// came in, not the converted text.
json fromKannada(const std::string& text) {
  return json{{"text", legacy::FromLegacyKn(text)}, {"looksLegacy", looksLegacyKn(text)}};
}

// Only "to" equal to "legacy" converts towards the legacy font; another value or none converts
// from it.
void legacyKn(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kLegacyBody);
  const std::string text = bodyString(body, "text");
  if (bodyString(body, "to") == "legacy") {
    writeJSON(w, 200, json{{"text", legacy::ToLegacyKn(text)}});
  } else {
    writeJSON(w, 200, fromKannada(text));
  }
}

void legacyAny(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kLegacyBody);
  const std::string text = bodyString(body, "text");
  // Any script but "dev", a missing one included, is handled as Kannada.
  const bool dev = bodyString(body, "script") == "dev";
  if (bodyString(body, "to") == "legacy") {
    writeJSON(w, 200, json{{"text", dev ? legacy::ToLegacyDev(text) : legacy::ToLegacyKn(text)}});
  } else if (dev) {
    writeJSON(w, 200,
              json{{"text", legacy::FromLegacyDev(text)}, {"looksLegacy", legacy::LooksLikeLegacyDev(text)}});
  } else {
    writeJSON(w, 200, fromKannada(text));
  }
}

void saveText(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kSaveBody);
  std::string error;
  const std::filesystem::path home = gLinks.home.empty() ? userHome() : gLinks.home;
  const std::filesystem::path path =
      saveUserText(home, bodyString(body, "name"), bodyString(body, "text"), error);
  // An empty path is the sign of failure. It is answered with 200 and ok false, so the page has to
  // look at "ok" and not at the status.
  if (path.empty()) {
    writeJSON(w, 200, json{{"ok", false}, {"error", error}});
  } else {
    writeJSON(w, 200, json{{"ok", true}, {"path", text::pathUtf8(path)}});
  }
}

void voiceText(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kVoiceBody);
  const std::string text = bodyString(body, "text");
  bool typed = false;
  // typed stays false for blank text and when no link is set; otherwise it is the link's own
  // answer. The text is handed over untrimmed, so spaces around a phrase survive.
  if (!translate::trimSpace(text).empty() && gLinks.typeIntoTarget) typed = gLinks.typeIntoTarget(text);
  writeJSON(w, 200, json{{"typed", typed}});
}

void voiceError(const request&, response& w, const std::string& raw) {
  // The voice page shows its own message; the code is read and nothing else happens.
  (void)bodyString(decodeBody(raw, kVoiceErrorBody), "error");
  noContent(w);
}

void mobileRoute(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kSmallBody);
  writeJSON(w, 200,
            mobile::mobileAPI(bodyString(body, "keys"), bodyString(body, "lang"), app::currentEngine()));
}

// A word the Write tab kept for its keys; nothing else is learnt through the API.
void mobileLearn(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kSmallBody);
  writeJSON(w, 200,
            mobile::learnAPI(*mobile::mainLearnt(), bodyString(body, "keys"), bodyString(body, "lang"),
                             bodyString(body, "word")));
}

void mobileForget(const request&, response& w, const std::string&) {
  writeJSON(w, 200, mobile::forgetAPI(*mobile::mainLearnt()));
}

// The page's own typing: the text of a word's keys with the current engine, in the language asked
// for (the typing language when none is given). A language outside the catalogue keeps the keys.
void compileRoute(const request&, response& w, const std::string& raw) {
  const json body = decodeBody(raw, kSmallBody);
  const std::string keys = bodyString(body, "keys");
  std::string lang = bodyString(body, "lang");
  // The lock covers only the copy of the language, so compiling does not hold up other users of
  // the state.
  if (lang.empty()) {
    std::lock_guard<std::mutex> lock(app::stateLock);
    lang = app::state.keysLang;
  }
  const std::string out =
      catalog::known(lang) ? engines::compile(text::fromUtf8(keys), lang, app::currentEngine()) : keys;
  writeJSON(w, 200, json{{"text", out}});
}

void legacyFont(const request& req, response& w, const std::string&) {
  // Runs on the request's own thread, unlike installFonts, so the answer waits until the link
  // returns.
  if (req.method == "POST" && gLinks.openFontSettings) gLinks.openFontSettings();
  writeJSON(w, 200, json{{"installed", true}});
}

void fonts(const request& req, response& w, const std::string&) {
  // The installation is only started here. The state below is read straight away and may still be
  // the one from before it began, so the answer does not tell how it ended.
  if (req.method == "POST") inBackground(gLinks.installFonts);
  writeJSON(w, 200, gLinks.fontsState ? gLinks.fontsState() : noFontsState());
}

void shortcuts(const request&, response& w, const std::string&) {
  writeJSON(w, 200, json{{"ok", gLinks.makeShortcuts ? gLinks.makeShortcuts() : false}});
}

void show(const request&, response& w, const std::string&) {
  inBackground(gLinks.showWindow);
  noContent(w);
}

}  // namespace

void connectAPI(apiLinks links) { gLinks = std::move(links); }

// The number is the route's body cap. Routes with 0 have handlers that ignore the raw body; a
// handler that starts to read it needs a real cap here as well.
void addAPI(router& r) {
  // clang-format off
  addRoute(r, "/api/hello",         verbs::kRead,          0,               hello);
  addRoute(r, "/api/ping",          verbs::kRead,          0,               ping);
  addRoute(r, "/api/keys",          verbs::kReadOrChange,  kSmallBody,      keys);
  addRoute(r, "/api/opts",          verbs::kReadOrChange,  kOptsBody,       opts);
  addRoute(r, "/api/online",        verbs::kRead,          0,               online);
  addRoute(r, "/api/translate",     verbs::kChange,        kTranslateBody,  translateRoute, "The text is too large to translate");
  addRoute(r, "/api/legacykn",      verbs::kChange,        kLegacyBody,     legacyKn, "The text is too large to convert");
  addRoute(r, "/api/legacy",        verbs::kChange,        kLegacyBody,     legacyAny, "The text is too large to convert");
  addRoute(r, "/api/savetext",      verbs::kChange,        kSaveBody,       saveText, "The text is too large to save");
  addRoute(r, "/api/voice/text",    verbs::kChange,        kVoiceBody,      voiceText, "The text is too large to type");
  addRoute(r, "/api/voice/error",   verbs::kChange,        kVoiceErrorBody, voiceError);
  addRoute(r, "/api/mobile",        verbs::kChange,        kSmallBody,      mobileRoute);
  addRoute(r, "/api/mobile/learn",  verbs::kChange,        kSmallBody,      mobileLearn);
  addRoute(r, "/api/mobile/forget", verbs::kChange,        kSmallBody,      mobileForget);
  addRoute(r, "/api/compile",       verbs::kChange,        kSmallBody,      compileRoute);
  addRoute(r, "/api/legacyfont",    verbs::kReadOrChange,  0,               legacyFont);
  addRoute(r, "/api/fonts",         verbs::kReadOrChange,  0,               fonts);
  addRoute(r, "/api/shortcuts",     verbs::kChange,        0,               shortcuts);
  addRoute(r, "/api/show",          verbs::kChange,        0,               show);
  // clang-format on
  addPairingAPI(r);
  addDocumentAPI(r);
}

// Copies the options under the lock and builds the JSON after it, so the message is one consistent
// snapshot. ordered_json keeps the members in the order they are added.
ordered_json optsState() {
  bool showSwitch = false;
  bool autoOn = false;
  bool login = false;
  bool showStrip = true;
  std::vector<std::string> exclude;
  app::documentFonts fonts;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    fonts = app::state.docFonts;
    showSwitch = app::state.showSwitch;
    showStrip = app::state.showStrip;
    autoOn = app::state.autoOn;
    login = loginNow();
    exclude = app::state.exclude;
  }
  ordered_json m = ordered_json::object();
  m["type"] = "opts";
  m["showSwitch"] = showSwitch;
  m["autoOn"] = autoOn;
  m["login"] = login;
  m["exclude"] = exclude;
  m["showStrip"] = showStrip;
  ordered_json list = ordered_json::array();
  for (const app::legacyFontName& f : fonts.legacy)
    list.push_back(ordered_json{{"name", f.name}, {"script", f.script}});
  m["legacyFonts"] = std::move(list);
  m["unicodeFontKn"] = fonts.unicodeKn;
  m["unicodeFontDev"] = fonts.unicodeDev;
  m["legacyFontKn"] = fonts.legacyKn;
  m["legacyFontDev"] = fonts.legacyDev;
  return m;
}

namespace {

// A body's member: the exact name, else the last one whose name differs only in ASCII case.
const json* memberOf(const json& body, const char* key) {
  // Expects an object, since it.key() throws on array elements. nlohmann::json sorts its keys, so
  // "last" means last in byte order, not in the text sent: with "Exclude" and "EXCLUDE" both there
  // and no "exclude", "Exclude" wins. The pointer is into body and lasts only as long as body
  // does.
  if (auto it = body.find(key); it != body.end()) return &*it;
  const json* v = nullptr;
  for (auto it = body.begin(); it != body.end(); ++it)
    if (text::sameIgnoringCase(it.key(), key)) v = &it.value();
  return v;
}

}  // namespace

// out starts empty, but a false return can leave it partly filled: a good legacyFonts is already
// stored when a bad unicodeFontKn is met. Callers must drop out on false.
bool documentFontsMember(const json& body, documentFontsChange& out) {
  out = {};
  if (const json* v = memberOf(body, "legacyFonts")) {
    if (!v->is_array() || v->size() > app::kMaxLegacyFonts) return false;
    std::vector<app::legacyFontName> fonts;
    for (const json& e : *v) {
      // Has to come before memberOf, which needs an object to search.
      if (!e.is_object()) return false;
      const json* name = memberOf(e, "name");
      const json* script = memberOf(e, "script");
      if (!name || !script || !name->is_string() || !script->is_string()) return false;
      app::legacyFontName f{name->get<std::string>(), script->get<std::string>()};
      if (!app::validFontName(f.name) || !app::validFontScript(f.script)) return false;
      fonts.push_back(std::move(f));
    }
    // Set only after every entry has passed. An empty array gets here too and sets an empty list,
    // which clears the fonts, while a missing member leaves the optional unset and keeps them.
    out.legacy = std::move(fonts);
  }
  // Checks one font name. Absent is fine and leaves field unset, so the stored name stays; "" is
  // accepted only with mayBeEmpty and then sets field to an empty name, which means none.
  const auto font = [&](const char* key, bool mayBeEmpty, std::optional<std::string>& field) {
    const json* v = memberOf(body, key);
    if (!v) return true;
    if (!v->is_string()) return false;
    const std::string& name = v->get_ref<const std::string&>();
    if (!(app::validFontName(name) || (mayBeEmpty && name.empty()))) return false;
    field = name;
    return true;
  };
  return font("unicodeFontKn", false, out.unicodeKn) && font("unicodeFontDev", false, out.unicodeDev) &&
         font("legacyFontKn", true, out.legacyKn) && font("legacyFontDev", true, out.legacyDev);
}

// An absent member and an empty array both return true but differ in out: unset keeps the current
// list, an empty vector replaces it.
bool excludeMember(const json& body, std::optional<std::vector<std::string>>& out) {
  out.reset();
  const json* v = memberOf(body, "exclude");
  if (!v) return true;
  if (!v->is_array() || v->size() > app::kMaxExcluded) return false;
  std::vector<std::string> names;
  for (const json& e : *v) {
    // The is_string test must stay first, as get_ref throws on a value of another type.
    if (!e.is_string() || !app::validExcludeName(e.get_ref<const std::string&>())) return false;
    names.push_back(e.get<std::string>());
  }
  out = std::move(names);
  return true;
}

// State and settings file change together under the lock; the start-up entry, the tray and the
// pages follow once it is released. Those steps also run when saving failed, and the result is
// only handed back at the end.
bool setOpts(std::optional<bool> showSwitch, std::optional<bool> autoOn, std::optional<bool> login,
             std::optional<std::vector<std::string>> exclude, std::optional<bool> showStrip,
             documentFontsChange fonts) {
  bool autoNow = false;
  bool saved = true;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    if (showSwitch) app::state.showSwitch = *showSwitch;
    if (autoOn) app::state.autoOn = *autoOn;
    if (exclude) app::setExcludedLocked(*exclude);
    if (showStrip) app::state.showStrip = *showStrip;
    // The changes are made on a copy that goes through setDocumentFontsLocked as a whole, so fonts
    // that were not given are passed back with their present values.
    app::documentFonts d = app::state.docFonts;
    if (fonts.legacy) d.legacy = std::move(*fonts.legacy);
    if (fonts.unicodeKn) d.unicodeKn = std::move(*fonts.unicodeKn);
    if (fonts.unicodeDev) d.unicodeDev = std::move(*fonts.unicodeDev);
    if (fonts.legacyKn) d.legacyKn = std::move(*fonts.legacyKn);
    if (fonts.legacyDev) d.legacyDev = std::move(*fonts.legacyDev);
    app::setDocumentFontsLocked(d);
    saved = app::saveSettingsLocked();
    // Read under the lock for use after it, and read from the state because autoOn may not have
    // been given: a request with only login still needs the current value.
    autoNow = app::state.autoOn;
  }
  // With login given, the entry is set as asked. With only autoOn given, say true, an existing
  // entry is written again as loginSet(true, true), and a missing one stays missing.
  if (gLinks.loginSet) {
    if (login) {
      gLinks.loginSet(*login, autoNow);
    } else if (autoOn && loginNow()) {
      // An existing start-up entry follows the new setting; none is made.
      gLinks.loginSet(true, autoNow);
    }
  }
  if (gLinks.trayRefresh) gLinks.trayRefresh();
  // optsState takes the lock and reads the state afresh, so pages get the values in force,
  // including what setExcludedLocked made of the list.
  broadcast(optsState());
  return saved;
}

ordered_json noFontsState() {
  ordered_json m = ordered_json::object();
  m["type"] = "fonts";
  m["available"] = false;
  m["running"] = false;
  m["done"] = 0;
  m["failed"] = 0;
  m["total"] = 500;
  m["complete"] = false;
  return m;
}

bool looksLegacyKn(std::string_view s) {
  const std::u32string cps = text::fromUtf8(s);
  std::size_t k = 0, h = 0, a = 0;
  for (char32_t c : cps) {
    // k counts Kannada letters, h upper Latin-1 characters and a ASCII letters. The last range
    // runs straight from A to z, so the six signs between Z and a count as letters too; digits,
    // spaces and other characters count nowhere.
    if (c >= 0x0C80 && c <= 0x0CFF)
      ++k;
    else if (c >= 0x00A0 && c <= 0x00FF)
      ++h;
    else if (c >= 0x41 && c <= 0x7A)
      ++a;
  }
  // With h = 2, up to 8 ASCII letters pass and 9 fail. A single Kannada letter rules the text out,
  // and so does h below 2: "café" has h = 1, and an empty text has 0.
  return k == 0 && h >= 2 && a <= 4 * h;
}

}  // namespace server
