#include <string>
#include <system_error>

#include "base/ascii.h"
#include "base/files.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "server/api.h"
#include "translate/text.h"

namespace server {
namespace {

// What a saved file's name may keep: letters, marks, digits, space, full stop, underscore and
// hyphen. Everything else (slashes, colons, quotes, control characters) goes.
bool keptInName(char32_t c) {
  if (c == U' ' || c == U'.' || c == U'_' || c == U'-') return true;
  const std::string_view cat = text::category(c);
  return !cat.empty() && (cat[0] == 'L' || cat[0] == 'M' || cat[0] == 'N');
}

// Windows opens a device, not a file, for these names whatever the extension ("NUL.txt" swallows
// the text and reports success), so such a name gets an underscore.
bool deviceName(std::string_view base) {
  std::string_view stem = base.substr(0, base.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (text::sameIgnoringCase(stem, device)) return true;
  return stem.size() == 4 &&
         (text::sameIgnoringCase(stem.substr(0, 3), "COM") ||
          text::sameIgnoringCase(stem.substr(0, 3), "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::filesystem::path fromUtf8Path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace

std::filesystem::path savedFolder(const std::filesystem::path& home, std::string& error) {
  const std::filesystem::path documents = home / "Documents";
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::is_directory(documents, ec) ? documents / "QOLU" : home / "QOLU";
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    error = "mkdir " + text::pathUtf8(folder) + ": " + (ec ? ec.message() : "not a folder");
    return {};
  }
  return folder;
}

std::filesystem::path saveUserText(const std::filesystem::path& home, std::string_view name,
                                   std::string_view text, std::string& error) {
  const std::filesystem::path folder = savedFolder(home, error);
  if (folder.empty()) return {};

  std::string base;
  for (char32_t c : text::fromUtf8(name))
    if (keptInName(c)) text::appendUtf8(base, c);
  base = std::string(translate::trimSpace(base));
  // The suffix goes before the empty test, so that a name of only ".txt" is no hidden file.
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".txt") == 0) base.resize(base.size() - 4);
  base = std::string(translate::trimSpace(base));
  if (base.empty()) base = "qolu-text";
  if (deviceName(base)) base += "_";

  for (int n = 1; n <= 999; ++n) {
    const std::string file = n == 1 ? base + ".txt" : base + " (" + std::to_string(n) + ").txt";
    const std::filesystem::path path = folder / fromUtf8Path(file);
    switch (disk::systemFiles().createNew(path, text, error)) {
      case disk::created::kWritten: return path;
      case disk::created::kTaken: continue;
      case disk::created::kFailed: return {};
    }
  }
  error = "every name from " + base + ".txt to " + base + " (999).txt is taken in " + text::pathUtf8(folder);
  return {};
}

}  // namespace server
