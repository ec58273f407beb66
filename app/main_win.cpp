// The program's entry on Windows: start-up in its fixed order, then the tray thread's loop.
#include <winsock2.h>  // before windows.h: the server headers need the second version
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/catalog.h"
#include "base/files.h"
#include "base/locale.h"
#include "ui/login.h"
#include "ui/tray_menu.h"
#include "state/settings.h"
#include "app/startup.h"
#include "app/startup_order.h"
#include "state/state.h"
#include "base/u16.h"
#include "base/utf8.h"
#include "app/watchdog.h"
#include "assets/media.h"
#include "assets/assets.h"
#include "engines/engines.h"
#include "fonts/fonts.h"
#include "legacy/kannada_tables.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"
#include "server/api.h"
#include "server/assets.h"
#include "server/events.h"
#include "server/server.h"
#include "server/window.h"
#include "typing/desktop.h"
#include "typing/inject.h"
#include "typing/hook.h"
#include "typing/key_handler.h"
#include "state/keys_state.h"
#include "typing/output_form.h"
#include "ui/strip.h"
#include "ui/switch.h"
#include "ui/tray_window.h"

namespace {

std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<std::size_t>(n - 1));
  return s;
}

std::vector<std::string> arguments() {
  std::vector<std::string> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    LocalFree(argv);
  }
  return args;
}

void fatal(const std::string& message) {
  MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text::u16(message).get()), L"QOLU by Vant Sila",
              MB_ICONERROR | MB_OK);
}

// One instance per logon: the first creates the mutex and keeps it for its whole life. An
// elevated first instance's mutex cannot be opened by a normal start, which is told "access
// denied": that too means running.
bool alreadyRunning() {
  constexpr const wchar_t* kName = L"Local\\QOLU-by-VantSila";
  const HANDLE lock = CreateMutexW(nullptr, FALSE, kName);
  const DWORD error = GetLastError();
  app::lockAnswer answer = app::lockAnswer::kFailed;
  if (lock) {
    answer = error == ERROR_ALREADY_EXISTS ? app::lockAnswer::kExists : app::lockAnswer::kCreated;
  } else if (error == ERROR_ACCESS_DENIED) {
    answer = app::lockAnswer::kDenied;
  }
  return app::instanceRunning(answer, [kName] {
    const HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, kName);
    if (existing) CloseHandle(existing);
    return existing != nullptr || GetLastError() == ERROR_ACCESS_DENIED;
  });
}

// The tray icon files, written at every start from the embedded assets; then the DPI awareness.
void initPlatform() {
  for (const char* name : {"qolu.ico", "qolu-off.ico"}) {
    const std::string_view bytes = assets::find(std::string("assets/") + name);
    if (bytes.empty()) continue;
    disk::replaceFile(disk::systemFiles(), app::dataDir() / name, bytes);
  }
  using setContext = BOOL(WINAPI*)(HANDLE);
  const auto set = reinterpret_cast<setContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // -4: per-monitor aware, version 2.
  if (!set || !set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) SetProcessDPIAware();
}

typing::keyLinks keyHandlerLinks() {
  typing::keyLinks l = typing::mobileLinks();
  l.ruleFor = [](typing::Window w) {
    const typing::foundRule r = typing::ruleFor(w);
    return typing::targetRule{r.found, r.legacy, r.keys};
  };
  l.caretCheck = [](typing::Window w) { typing::caretChecks.offer(w); };
  l.trayRefresh = ui::trayRefresh;
  l.lastTarget = [] { return typing::lastTarget.load(); };
  // Both run inside the hook: the exclusion check is a look-up in a snapshot, the notice a short
  // lock and a posted message, once per program.
  l.excluded = [](std::string_view exe) { return app::isExcluded(exe); };
  // The candidate strip: both post to the tray thread, which ranks and shows.
  l.stripShow = ui::stripShow;
  l.stripHide = ui::stripHide;
  l.stripShowing = ui::stripShowing;
  // A press anywhere ends the word, so the strip goes at once (a short click can fall between
  // two looks of the strip's own check).
  typing::onPress([] { ui::stripHide(); });
  l.stepAsideNotice = [](typing::stepAside why, std::string_view exe) {
    if (why == typing::stepAside::kElevated) ui::stepAside(ui::kStepAsideElevated, std::string(exe));
    if (why == typing::stepAside::kConsole) ui::stepAside(ui::kStepAsideConsole, std::string(exe));
  };
  return l;
}

// The key handler, the typing state's links, the fonts and the API, connected before the server
// answers its first request and before the hook can call anything.
void connectAll() {
  static std::unique_ptr<typing::Desktop> desktop = typing::windowsDesktop(ui::trayWindow);
  typing::connectForm(typing::windowsFormSystem());
  typing::connectOwnWindows({ui::trayWindow, ui::switchWindow});
  // The strip ranks as the key handler's replacement does, the user's learnt words included, so
  // its first candidate is the word Space puts in.
  ui::connectStrip([](std::u32string_view keys, std::string_view lang) -> std::vector<std::string> {
    if (keys.find(U'\\') != std::u32string_view::npos) return {};  // escaped from replacement
    const std::string phon = mobile::mobilePhon(keys, lang, "mobile");
    const mobile::indexPtr index = mobile::mobileIndexFor(lang);
    const mobile::learntPtr learnt = mobile::learntFor(lang);
    return mobile::mobileCandidates(index.get(), text::toUtf8(keys), phon, int(ui::kStripMax), learnt.get());
  });
  static typing::keyHandler handler(*desktop, keyHandlerLinks());
  typing::connectKeys(&handler);
  typing::stateLinks links;
  links.keyHandler = [](bool on, std::string_view lang, std::string_view mode) {
    return typing::hookSetKeys(handler, on, lang, mode);
  };
  links.trayRefresh = ui::trayRefresh;
  links.mobileIndex = [](const std::string& lang) {
    std::thread([lang] { mobile::mobileIndexFor(lang); }).detach();
  };
  server::linkBroadcast(links);
  typing::connectState(std::move(links));

  fonts::connectFonts(fonts::systemFonts(),
                      {[](const nlohmann::ordered_json& m) { server::broadcast(m); }, ui::notify, {}});
  server::setFontSource(fonts::installedFontFor);
  server::setMediaSource(assets::findMedia);
  server::apiLinks api;
  api.fontsState = fonts::fontsState;
  api.installFonts = fonts::installFonts;
  api.openFontSettings = fonts::openFontSettings;
  api.loginGet = app::loginGet;
  api.loginSet = app::loginSet;
  api.makeShortcuts = app::makeShortcuts;
  api.typeIntoTarget = [](const std::string& text) { return typing::typeIntoTarget(handler, text); };
  api.trayRefresh = ui::trayRefresh;
  api.showWindow = [] { server::showWindow(); };
  server::connectAPI(std::move(api));
}

std::string noFontsVariable() {
  wchar_t value[2];
  return GetEnvironmentVariableW(L"QOLU_NO_FONTS", value, 2) > 0 ? "set" : "";
}

// A GUI program has no console to print to: help, the version and a wrong option are a message.
int answerOptions(const app::startFlags& f) {
  std::string text;
  UINT icon = MB_ICONINFORMATION;
  switch (f.action) {
    case app::startAction::kRun: return -1;
    case app::startAction::kHelp: text = app::usageText("qolu.exe"); break;
    case app::startAction::kVersion: text = std::string("QOLU ") + server::kVersion; break;
    case app::startAction::kUnknown:
      text = "Unknown option " + f.unknown + "\n\n" + app::usageText("qolu.exe");
      icon = MB_ICONERROR;
      break;
  }
  MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text::u16(text).get()), L"QOLU by Vant Sila", icon | MB_OK);
  return f.action == app::startAction::kUnknown ? 2 : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Help, the version and a wrong option are answered before anything starts or is handed over.
  app::startup = app::scanCommandLine(arguments());
  if (int code = answerOptions(app::startup); code >= 0) return code;
  // The built-in tables come first: nothing can type without them.
  for (const std::string* err : {&engines::initLayouts(), &legacy::kn::initLegacyKn()}) {
    if (!err->empty()) {
      fatal("QOLU could not start: " + *err);
      return 0;
    }
  }

  app::startupSteps s;
  s.alreadyRunning = alreadyRunning;
  s.handOver = [](bool switchOn) { server::handOver(switchOn, app::dataDir()); };
  s.initPlatform = initPlatform;
  s.loadSettings = [] {
    app::setSettingsNotify([](const std::string& text) {
      const ui::notice n = ui::settingsNotice(text);
      ui::notify(n.title, n.text);
    });
    app::loadSettings();
    // The learnt words of mobile typing: a damaged file is kept aside and a notice says so, as
    // does a later write that fails.
    auto tell = [](std::string_view text) { ui::notify("QOLU by Vant Sila", std::string(text)); };
    const std::string learnt = mobile::openMainLearnt(app::dataDir(), tell);
    if (!learnt.empty()) tell(learnt);
  };
  s.userLocale = catalog::userLocale;
  s.loginSet = app::loginSet;
  s.startLocal = [] {
    connectAll();
    server::router routes = server::localHandler();
    server::addAPI(routes);
    return server::startLocal(std::move(routes), app::dataDir());
  };
  s.fatal = fatal;
  s.hookSet = [] {
    std::lock_guard<std::mutex> lock(app::stateLock);
    typing::hookSet(app::state.keysOn, app::state.keysLang, app::state.keysMode);
  };
  s.showWindow = [] { std::thread([] { server::showWindow(); }).detach(); };
  s.backgroundTasks = [] {
    std::thread([] {
      app::watchdogLinks w;
      w.sleep = [](std::chrono::seconds d) {
        std::this_thread::sleep_for(d);
        return true;
      };
      w.quit = ui::quitApp;
      w.notify = ui::notify;
      w.hasTray = true;
      app::watchdog(w);
    }).detach();
    std::thread(typing::watchCaret).detach();
    std::thread([] {
      app::adoptDefaultLang(catalog::detectDefaultLang(),
                            [](const nlohmann::ordered_json& e) { server::broadcast(e); });
    }).detach();
  };
  s.noFontsVariable = noFontsVariable;
  s.fontsAvailable = fonts::fontsAvailable;
  s.installFontsLater = [] {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      fonts::installFonts();
    }).detach();
  };
  s.runGUI = ui::runGUI;
  return app::runStartup(s);
}
