/*
 * Builds the tray's menu rows, tooltip and notices as plain data, and turns a chosen row's id back
 * into a call through the links passed in. trayMenu reads a snapshot to make the rows, and
 * trayCommand takes the same snapshot, so a toggle flips what the user saw. Catalogue positions
 * become row ids when the menu is built and positions again when a command runs. Only the list of
 * notices already shown and the single pending notice are kept between calls, each behind its own
 * mutex; the rest works from its arguments and the catalogue.
 */
#include "ui/tray_menu.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/catalog.h"
#include "base/u16.h"

namespace ui {
namespace {

bool devanagariLegacy(std::string_view lang) { return catalog::hasLegacyDev(lang); }

// The result may point into s.engine, so it must not outlive the snapshot.
std::string_view engineOf(const menuSnapshot& s) {
  return s.engine.empty() ? std::string_view("classic") : std::string_view(s.engine);
}

}  // namespace

std::vector<menuItem> trayMenu(const menuSnapshot& s) {
  // Id 0 with a filled sub makes this a submenu; the rows inside carry the ids. The row at index 2
  // gets 102, and trayCommand subtracts kCmdLanguage to find the same entry again.
  menuItem languages{0, "Language", false, {}};
  for (std::size_t i = 0; i < catalog::kLangOrder.size(); ++i) {
    const std::string_view code = catalog::kLangOrder[i];
    languages.sub.push_back(
        {kCmdLanguage + int(i), std::string(catalog::langName(code)), code == s.lang, {}});
  }
  menuItem engines{0, "Typing method", false, {}};
  for (std::size_t i = 0; i < catalog::engineNames.size(); ++i) {
    const catalog::engineName& e = catalog::engineNames[i];
    engines.sub.push_back({kCmdEngine + int(i), std::string(e.label), e.value == engineOf(s), {}});
  }
  const menuItem separator{};
  std::vector<menuItem> items = {
      {kCmdOpen, "Open QOLU", false, {}},
      separator,
      {kCmdTyping, "Type in every app\tAlt+Shift+T", s.on, {}},
      std::move(languages),
      std::move(engines),
      {kCmdAuto, "Match the document automatically", s.mode == "auto", {}},
      {kCmdUnicode, "Always Unicode", s.mode == "unicode", {}},
      {kCmdLegacy,
       devanagariLegacy(s.lang) ? "Always old Marathi / Hindi fonts (ASCII)"
                                : "Always old Kannada fonts (ASCII)",
       s.mode == "legacy",
       {}},
      {kCmdSwitch, "Show ON/OFF switch on screen", s.showSwitch, {}},
      {kCmdStrip, "Show word choices near the cursor", s.showStrip, {}},
      separator,
      {kCmdLogin, "Start with Windows", s.login, {}},
      {kCmdAutoOn, "Typing ON automatically at start", s.autoOn, {}},
      {kCmdShortcut, "Put QOLU icon on Desktop", false, {}},
      separator,
      {kCmdQuit, "Quit", false, {}},
  };
  // Below the switch and the strip, where the typing toggles end. Always there, so the menu keeps
  // its rows.
  const auto at =
      std::find_if(items.begin(), items.end(), [](const menuItem& m) { return m.id == kCmdStrip; });
  // The strip row is in the list above, so the search succeeds and at + 1 is a valid place. With
  // lastExe "app.exe" the label ends in " (app.exe)".
  items.insert(at + 1, {kCmdExclude,
                        s.lastExe.empty() ? std::string(kExcludeRow)
                                          : std::string(kExcludeRow) + " (" + s.lastExe + ")",
                        s.lastExcluded,
                        {}});
  return items;
}

bool isTrayCommand(int id) {
  // The plain commands fill 1 to 12 without a gap, so a new one past kCmdStrip needs this bound
  // moved. The language ids must also stay below kCmdEngine, or trayCommand would take them for
  // engines.
  if (id >= kCmdOpen && id <= kCmdStrip) return true;
  if (id >= kCmdLanguage && id < kCmdLanguage + int(catalog::kLangOrder.size())) return true;
  return id >= kCmdEngine && id < kCmdEngine + int(catalog::engineNames.size());
}

bool runsOnTrayThread(int id) { return id == kCmdQuit; }

void trayCommand(int id, const menuSnapshot& s, const trayLinks& links) {
  if (!isTrayCommand(id)) return;
  // nullopt and empty strings stand for the parts a command leaves alone.
  auto keys = [&](std::optional<bool> on, std::string lang, std::string mode) {
    if (links.setKeysMode) links.setKeysMode(on, std::move(lang), std::move(mode));
  };
  auto opts = [&](std::optional<bool> showSwitch, std::optional<bool> autoOn, std::optional<bool> login) {
    if (links.setOpts) links.setOpts(showSwitch, autoOn, login);
  };
  // The higher range is tested first, because an engine id such as 201 is also above kCmdLanguage.
  // The isTrayCommand check at the top keeps both array indexes in range: 201 gives index 1.
  if (id >= kCmdEngine) {
    if (links.setEngine)
      links.setEngine(std::string(catalog::engineNames[std::size_t(id - kCmdEngine)].value));
    return;
  }
  if (id >= kCmdLanguage) {
    keys(std::nullopt, std::string(catalog::kLangOrder[std::size_t(id - kCmdLanguage)]), "");
    return;
  }
  switch (id) {
    case kCmdOpen:
      if (links.showWindow) links.showWindow();
      break;
    case kCmdTyping: keys(!s.on, "", ""); break;
    case kCmdAuto: keys(std::nullopt, "", "auto"); break;
    case kCmdUnicode: keys(std::nullopt, "", "unicode"); break;
    case kCmdLegacy:
      // Marathi, Hindi and Nepali have a legacy form of their own (Devanagari), which is what the
      // item offers for them, so they keep their language; every other language has none and
      // goes to Kannada.
      keys(std::nullopt, devanagariLegacy(s.lang) ? "" : "kn", "legacy");
      break;
    case kCmdSwitch: opts(!s.showSwitch, std::nullopt, std::nullopt); break;
    case kCmdStrip:
      if (links.setShowStrip) links.setShowStrip(!s.showStrip);
      break;
    case kCmdLogin: opts(std::nullopt, std::nullopt, !s.login); break;
    case kCmdAutoOn: opts(std::nullopt, !s.autoOn, std::nullopt); break;
    case kCmdExclude:
      // Without a program name there is nothing to put on the list, so the user is told how to
      // choose one.
      if (s.lastExe.empty()) {
        if (links.notify) links.notify("QOLU by Vant Sila", kExcludeNoProgram);
      } else if (links.setExcluded) {
        links.setExcluded(s.lastExe, !s.lastExcluded);
      }
      break;
    case kCmdShortcut:
      // A shortcut that could not be made says nothing.
      if (links.makeShortcuts && links.makeShortcuts() && links.notify)
        links.notify("Icon added to Desktop", "QOLU by Vant Sila");
      break;
    case kCmdQuit:
      // The window is closed first because quitApp can end the process at once.
      if (links.closeAppWindow) links.closeAppWindow();
      if (links.quitApp) links.quitApp();
      break;
    default: break;
  }
}

std::string trayTip(const tipState& s) {
  std::string tip = "QOLU by Vant Sila";
  if (!s.on) return tip;
  tip += " \u2014 ";
  tip += catalog::englishName(s.lang);
  tip += " in every app";
  // Stays false for a language with no legacy form, even in mode "legacy". In mode "auto" the flag
  // belonging to the language's own script decides, so autoOldDev does not affect a language that
  // has only the Kannada form.
  bool legacy = false;
  if (catalog::hasLegacyKn(s.lang)) legacy = s.mode == "legacy" || (s.mode == "auto" && s.autoOldKn);
  if (catalog::hasLegacyDev(s.lang)) legacy = s.mode == "legacy" || (s.mode == "auto" && s.autoOldDev);
  if (legacy) tip += " (old ASCII fonts)";
  return tip;
}

void hotkeyCommand(int hotkeyId, bool target, const trayLinks& links) {
  if (!links.setKeysMode) return;
  const keysResult now = links.setKeysMode(target, "", "");
  if (hotkeyId != kHotkeyAltShiftT || !links.notify) return;
  const notice n = hotkeyNotice(now.on, now.lang);
  links.notify(n.title, n.text);
}

notice hotkeyNotice(bool on, std::string_view lang) {
  if (!on) return {"Typing in every app is off", "Scroll Lock (or Alt+Shift+T) turns it back on."};
  return {"Typing " + std::string(catalog::englishName(lang)) + " in every app",
          "English: press Scroll Lock (or Alt+Shift+T). Press again to come back."};
}

notice settingsNotice(std::string_view text) { return {"QOLU settings", std::string(text)}; }

// An empty result means there is nothing to tell, and noticeFor relies on that to drop unknown
// reasons.
std::string stepAsideText(int reason, std::string_view exe) {
  const std::string who = exe.empty() ? std::string("this program") : std::string(exe);
  switch (reason) {
    case kStepAsideElevated: return "Typing is off in " + who + ": it runs as administrator.";
    case kStepAsideConsole: return "Typing is off in " + who + ": it does not take typed script text.";
    default: return {};
  }
}

std::optional<notice> stepAsideNotices::noticeFor(int reason, std::string_view exe) {
  std::string text = stepAsideText(reason, exe);
  if (text.empty()) return std::nullopt;
  // Reason 2 for "App.EXE" gives "2:app.exe", so a second reason for that program still gets its
  // own notice. Programs without a name share one key per reason.
  std::string key = std::to_string(reason) + ":";
  for (char c : exe) key += text::asciiLower(c);
  {
    // The search and the insertion share one lock; otherwise two threads asking about the same
    // program could both find it missing and both show the notice.
    std::lock_guard<std::mutex> lock(shownLock);
    if (std::find(shown.begin(), shown.end(), key) != shown.end()) return std::nullopt;
    shown.push_back(std::move(key));
  }
  return notice{"QOLU by Vant Sila", std::move(text)};
}

void noticeBox::put(notice n) {
  std::lock_guard<std::mutex> lock(noticeLock);
  pending = std::move(n);
}

std::optional<notice> noticeBox::take() {
  std::lock_guard<std::mutex> lock(noticeLock);
  std::optional<notice> n = std::move(pending);
  // Moving out of an optional leaves it holding a moved-from value, so without the reset the next
  // take would return a hollow notice instead of none.
  pending.reset();
  return n;
}

trayTexts tipFields(std::string_view tip) {
  // Zeroed first because the whole array, not just the text, is later copied into the icon record.
  trayTexts t{};
  text::copyU16(t.tip, tip);
  return t;
}

balloonTexts balloonFields(const notice& n) {
  // The title holds at most 63 units and the text 255, each followed by its zero.
  balloonTexts b{};
  text::copyU16(b.title, n.title);
  text::copyU16(b.text, n.text);
  return b;
}

}  // namespace ui
