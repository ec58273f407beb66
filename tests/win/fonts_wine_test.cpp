// The font installer for real under Wine: fonts_wine.sh puts this program beside a copy of the
// delivered "fonts" folder. A first run lacks one font; a second run has them all. Checks the
// files in the per-user font folder, their registry values, that GDI has them, that a program
// started afterwards lists them, the settings flag and the notice. Prints each run's count and
// time, then "N passed, M failed".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "state/settings.h"
#include "state/state.h"
#include "fonts/fonts.h"

namespace {

int passed = 0, failed = 0;
void check(bool ok, const char* what, const std::string& detail = {}) {
  std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  ++(ok ? passed : failed);
}

namespace fs = std::filesystem;

std::string fileName(const std::string& entry) { return entry.substr(entry.rfind('/') + 1); }

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }  // ASCII names

const wchar_t* kFontKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// The registry value of a font, or nothing.
std::optional<std::wstring> fontValue(const std::string& valueName, DWORD* size = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kFontKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  wchar_t buf[1024];
  DWORD type = 0, n = sizeof buf;
  const LONG rc =
      RegQueryValueExW(key, wide(valueName).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &n);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ || n < sizeof(wchar_t)) return std::nullopt;
  if (size) *size = n;
  return std::wstring(buf, n / sizeof(wchar_t) - 1);
}

void forget(const std::string& valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kFontKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, wide(valueName).c_str());
  RegCloseKey(key);
}

std::string slurp(const fs::path& p) {
  std::string out;
  FILE* f = _wfopen(p.c_str(), L"rb");
  if (!f) return out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

int CALLBACK countFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  ++*reinterpret_cast<int*>(found);
  return 1;
}

bool familyKnown(const std::string& family) {
  HDC dc = GetDC(nullptr);
  if (!dc) dc = CreateCompatibleDC(nullptr);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, wide(family).c_str(), LF_FACESIZE);
  int found = 0;
  EnumFontFamiliesExW(dc, &lf, countFamily, reinterpret_cast<LPARAM>(&found), 0);
  DeleteDC(dc);
  return found > 0;
}

struct seen {
  int broadcasts = 0;
  nlohmann::ordered_json last;
  std::vector<std::string> notices;
};

seen run(const fonts::collection& c, const char* label) {
  seen s;
  const auto start = std::chrono::steady_clock::now();
  fonts::connectFonts(
      fonts::systemFonts(),
      {.broadcast = [&](const nlohmann::ordered_json& m) { ++s.broadcasts, s.last = m; },
       .notify = [&](const std::string&, const std::string& text) { s.notices.push_back(text); },
       .now = {}},
      &c);
  fonts::installFonts();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %s of %zu fonts installed, %s failed, %.1f s\n", label,
              s.last.value("done", nlohmann::json(0)).dump().c_str(), c.list.size(),
              s.last.value("failed", nlohmann::json(0)).dump().c_str(), seconds);
  return s;
}

bool settingsSayDone() { return app::decodeSettings(slurp(app::dataDir() / "settings.json")).FontsDone; }

// "--forget": nothing of ours installed or registered, for a fresh start in the next process.
int forgetAll() {
  const fonts::collection& c = fonts::builtInCollection();
  const fs::path user = fonts::userFontDir();
  for (const std::string& e : c.list) {
    DeleteFileW((user / fileName(e)).c_str());
    forget(fonts::fontValueName(fileName(e)));
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // "--knows FAMILY": exit code 1 when this process, which installed nothing, lists the family.
  if (argc == 3 && std::wstring(argv[1]) == L"--knows") {
    const std::wstring f = argv[2];
    return familyKnown(std::string(f.begin(), f.end())) ? 1 : 0;
  }
  if (argc == 2 && std::wstring(argv[1]) == L"--forget") return forgetAll();

  const fonts::collection& c = fonts::builtInCollection();
  check(c.list.size() >= 3, "the built-in list names fonts", std::to_string(c.list.size()));
  if (c.list.size() < 3) return 1;
  const fs::path user = fonts::userFontDir(), source = fonts::systemFonts().sourceDir();
  std::printf("per-user font folder %ls\nsource folder %ls\n", user.c_str(), source.c_str());
  check(!user.empty() && fs::is_directory(user), "the per-user font folder exists");
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  check(local && user == fs::path(local) / L"Microsoft" / L"Windows" / L"Fonts",
        "the per-user font folder is LOCALAPPDATA\\Microsoft\\Windows\\Fonts", user.string());

  // The script ran "--forget" first and hides the host's fonts, so the family is ours alone.
  nlohmann::json sources = nlohmann::json::parse(slurp(source / "sources.json"), nullptr, false);
  const std::string family = sources.is_array() && !sources.empty() ? sources[0].value("family", "") : "";
  check(!family.empty() && !familyKnown(family), "the first font's family is unknown before", family);

  // Run 1 without the last font's file: it fails, the others are installed.
  const std::string missing = fileName(c.list.back());
  const fs::path aside = source / (missing + ".aside");
  check(MoveFileExW((source / missing).c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING),
        "set one font aside");
  seen first = run(c, "run 1 (one file set aside)");
  const std::size_t n = c.list.size();
  check(first.last["done"] == n - 1 && first.last["failed"] == 1, "run 1 counts one failure",
        first.last.dump());
  check(first.last["complete"] == false && first.last["running"] == false, "run 1 is not complete");
  check(first.notices.empty(), "run 1 shows no notice");
  check(!settingsSayDone(), "run 1 leaves fontsDone2 false");
  check(!fontValue(fonts::fontValueName(missing)), "the missing font is not registered");
  check(first.broadcasts >= 2, "run 1 broadcast its start and end");

  // Run 2 with every file: the installed ones register again, the last one is copied.
  check(MoveFileExW(aside.c_str(), (source / missing).c_str(), MOVEFILE_REPLACE_EXISTING), "put it back");
  seen second = run(c, "run 2");
  check(second.last["done"] == n && second.last["failed"] == 0 && second.last["complete"] == true,
        "run 2 installs every font", second.last.dump());
  check(second.notices.size() == 1 &&
            second.notices[0] == std::to_string(n) + " fonts are ready in Word, Photoshop and other apps.",
        "run 2 shows the notice with the real count", second.notices.empty() ? "" : second.notices[0]);
  bool done = false;
  {
    std::lock_guard lk(app::stateLock);
    done = app::state.fontsDone;
  }
  check(done && settingsSayDone(), "run 2 saves fontsDone2 true");

  int copies = 0, values = 0, inGdi = 0;
  for (const std::string& e : c.list) {
    const fs::path target = user / fileName(e);
    const std::string bytes = slurp(target);
    if (bytes.size() > 1000 && bytes == slurp(source / fileName(e))) ++copies;
    DWORD size = 0;
    const auto v = fontValue(fonts::fontValueName(fileName(e)), &size);
    if (v && *v == target.wstring() && size == (target.wstring().size() + 1) * sizeof(wchar_t))
      ++values;
    else
      std::printf("value of %s: %ls\n", fileName(e).c_str(), v ? v->c_str() : L"(none)");
    // Removing succeeds only for a file GDI has: each run added it once, the second run alone
    // the one that was missing in the first.
    int removed = 0;
    while (removed < 3 && RemoveFontResourceW(target.c_str())) ++removed;
    if (removed == (fileName(e) == missing ? 1 : 2))
      ++inGdi;
    else
      std::printf("%s removed %d times\n", fileName(e).c_str(), removed);
  }
  check(copies == int(n), "every font is copied whole into the per-user folder",
        std::to_string(copies) + " of " + std::to_string(n));
  check(values == int(n), "every font has its REG_SZ value with the full path",
        std::to_string(values) + " of " + std::to_string(n));
  check(inGdi == int(n), "GDI had every installed file, from both runs",
        std::to_string(inGdi) + " of " + std::to_string(n));
  check(!familyKnown(family), "the family goes with its files", family);
  for (const std::string& e : c.list) AddFontResourceW((user / fileName(e)).c_str());
  check(familyKnown(family), "the first font's family is listed once added", family);

  // A program started now finds the fonts through their registration alone.
  std::wstring later = L"\"" + fs::path(argv[0]).wstring() + L"\" --knows \"" + wide(family) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD code = 2;
  if (CreateProcessW(nullptr, later.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  check(code == 1, "a program started afterwards lists the family", std::to_string(code));

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
