// The program's entry on Windows: start-up in its fixed order, then the tray thread's loop.
#include <winsock2.h>  // before windows.h: the server headers need the second version
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/state.h"
#include "app/u16.h"
#include "engines/engines.h"
#include "legacy/kannada_tables.h"
#include "mobile/mobile.h"
#include "server/api.h"
#include "server/events.h"
#include "server/server.h"
#include "server/window.h"
#include "typing/desktop.h"
#include "typing/inject.h"
#include "typing/key_handler.h"
#include "typing/keys_state.h"
#include "typing/output_form.h"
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
  MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text::u16(message).get()), L"QOLU by Vant Sila", MB_ICONERROR | MB_OK);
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
  return l;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // The built-in tables come first: nothing can type without them.
  for (const std::string* err : {&engines::initLayouts(), &legacy::kn::initLegacyKn()}) {
    if (!err->empty()) {
      fatal("QOLU could not start: " + *err);
      return 0;
    }
  }

  app::startup = app::scanCommandLine(arguments());
  // The single-instance check and the tray icon files go here, before the settings.
  app::loadSettings();

  // The key handler and everything it reaches, connected before the hook can call it.
  static std::unique_ptr<typing::Desktop> desktop = typing::windowsDesktop(ui::trayWindow);
  typing::connectForm(typing::windowsFormSystem());
  typing::connectOwnWindows({ui::trayWindow, [] { return typing::Window{0}; }});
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

  // The local server. Without it no page can reach the program, so it is the one fatal error;
  // nothing that types exists yet when it fails.
  server::apiLinks api;
  api.typeIntoTarget = [](const std::string& text) { return typing::typeIntoTarget(handler, text); };
  api.trayRefresh = ui::trayRefresh;
  api.showWindow = [] { server::showWindow(); };
  server::connectAPI(std::move(api));
  server::router routes = server::localHandler();
  server::addAPI(routes);
  if (const std::string err = server::startLocal(std::move(routes)); !err.empty()) {
    fatal("QOLU could not start: " + err);
    return 0;
  }

  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    typing::hookSet(app::state.keysOn, app::state.keysLang, app::state.keysMode);
  }

  // The app window, the watchdog, the default-language detection and the font installation start
  // here once they exist.
  std::thread(typing::watchCaret).detach();

  return ui::runGUI();
}
