/*
 * Holds the shared typing state and the rules that clean what is put into it. The setters filter
 * names and fonts, then store the result in the state while their caller holds stateLock. The
 * exclusion list is also published as an immutable snapshot, which isExcluded reads without
 * stateLock; the two agree because one setter writes both. Command-line scanning stands apart: it
 * turns arguments into flags and touches no shared state.
 */
#include "state/state.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "base/utf8.h"

namespace app {

// A function-local static, because the globals below call this while they are being initialised
// and it has to exist by then. The names are written in lower case since the initial state takes
// them without going through cleanExcluded.
const std::vector<std::string>& defaultExcluded() {
  // Remote Desktop Connection, Hyper-V's console, VMware Workstation and Player, VirtualBox's
  // machine window.
  static const std::vector<std::string> names = {"mstsc.exe", "vmconnect.exe", "vmware.exe", "vmplayer.exe",
                                                 "virtualboxvm.exe"};
  return names;
}

bool validExcludeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxExcludedChars || name == "." || name == "..") return false;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
    // the cast lets UTF-8 names through.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  // A trailing dot or space is dropped by the system, so such a name never matches a program.
  return name.back() != '.' && name.back() != ' ';
}

std::vector<std::string> cleanExcluded(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    // The limit counts kept names, so invalid ones and repeats take no place.
    if (out.size() == kMaxExcluded) break;
    if (!validExcludeName(n)) continue;
    std::string lower(n);
    for (char& c : lower) c = text::asciiLower(c);
    // Compared after lower-casing: {"VMware.exe", "a/b", "vmware.exe"} leaves just "vmware.exe".
    if (std::find(out.begin(), out.end(), lower) == out.end()) out.push_back(std::move(lower));
  }
  return out;
}

bool validFontName(std::string_view name) {
  if (name.empty() || name.size() > kMaxFontNameBytes || !text::validUtf8(name)) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return name.front() != ' ' && name.back() != ' ';
}

bool validFontScript(std::string_view script) { return script == "kn" || script == "dev"; }

std::vector<legacyFontName> cleanLegacyFonts(const std::vector<legacyFontName>& fonts) {
  std::vector<legacyFontName> out;
  for (const legacyFontName& f : fonts) {
    if (out.size() == kMaxLegacyFonts) break;
    if (!validFontName(f.name) || !validFontScript(f.script)) continue;
    // Only the name decides a repeat, not the script: after {"Abc", "kn"}, an entry {"abc", "dev"}
    // is dropped. The kept entry retains its spelling.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const legacyFontName& o) {
      return text::sameIgnoringCase(o.name, f.name);
    });
    if (!seen) out.push_back(f);
  }
  return out;
}

// Each name is checked on its own, so one bad name does not discard the others.
void setDocumentFontsLocked(const documentFonts& fonts) {
  documentFonts& d = state.docFonts;
  d.legacy = cleanLegacyFonts(fonts.legacy);
  d.unicodeKn = validFontName(fonts.unicodeKn) ? fonts.unicodeKn : kUnicodeFontKn;
  d.unicodeDev = validFontName(fonts.unicodeDev) ? fonts.unicodeDev : kUnicodeFontDev;
  d.legacyKn = validFontName(fonts.legacyKn) ? fonts.legacyKn : "";
  d.legacyDev = validFontName(fonts.legacyDev) ? fonts.legacyDev : "";
}

std::mutex stateLock;
sharedState state;
std::atomic<bool> hooksAvailable{true};
std::atomic<std::int32_t> autoOldKn{0};
std::atomic<std::int32_t> autoOldDev{0};
startFlags startup;

namespace {

using nameList = std::vector<std::string>;
// The key handler's copy of state.exclude: replaced whole on each change, never edited in place.
std::atomic<std::shared_ptr<const nameList>> gExcluded{std::make_shared<const nameList>(defaultExcluded())};

}  // namespace

void setExcludedLocked(const std::vector<std::string>& names) {
  state.exclude = cleanExcluded(names);
  // Publishes the cleaned list, not the argument. A reader still walking the previous list keeps
  // it alive through its shared pointer, which is why a list must not be edited after publishing.
  gExcluded.store(std::make_shared<const nameList>(state.exclude));
}

bool isExcluded(std::string_view exe) {
  // Loaded once and held for the whole loop, so a change made meanwhile cannot free the names
  // being compared.
  const std::shared_ptr<const nameList> names = gExcluded.load();
  for (const std::string& n : *names)
    if (text::sameIgnoringCase(n, exe)) return true;
  return false;
}

startFlags scanCommandLine(const std::vector<std::string>& args) {
  startFlags f;
  bool help = false, version = false;
  for (const std::string& a : args) {
    if (a == "--hidden") {
      f.startHidden = true;
    } else if (a == "--switch") {
      f.startHidden = true;
      f.startSwitch = true;
    } else if (a == "--first-setup") {
      f.firstSetup = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (f.unknown.empty()) {
      // An option mistyped in a shortcut or a start-up entry must not start something else.
      f.unknown = a.empty() ? std::string("\"\"") : a;
    }
  }
  // A non-empty unknown is the sign of a bad argument, which is why an empty argument is stored as
  // two quote characters. {"--help", "--foo"} gives kUnknown, {"--version", "-h"} gives kHelp.
  f.action = !f.unknown.empty() ? startAction::kUnknown
             : help             ? startAction::kHelp
             : version          ? startAction::kVersion
                                : startAction::kRun;
  return f;
}

std::string usageText(std::string_view program) {
  std::string p(program);
  return "Usage: " + p +
         " [--hidden | --switch] [--first-setup]\n"
         "       " +
         p +
         " --help | --version\n"
         "\n"
         "  --hidden       start without opening the app window\n"
         "  --switch       start with typing on and without the app window\n"
         "  --first-setup  the first start after installing: start with the system, typing on\n"
         "  --help, -h     show this text and exit\n"
         "  --version      show the version and exit\n";
}

}  // namespace app
