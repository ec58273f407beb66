#include "ime/shared.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/catalog.h"
#include "base/files.h"
#include "state/settings.h"

namespace ime {

namespace {

bool readAll(const std::filesystem::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

sharedState readShared(const std::filesystem::path& dir) {
  sharedState st;
  std::string bytes;
  if (!readAll(dir / "settings.json", bytes)) return st;
  const app::settingsFile f = app::decodeSettings(bytes);
  st.method = std::string(catalog::normalizeEngine(f.Engine));
  st.on = f.KeysOn ? 1 : 0;
  if (catalog::known(f.KeysLang)) st.lang = f.KeysLang;
  return st;
}

std::string sharedMethod(const std::filesystem::path& dir) { return readShared(dir).method; }

bool engineInstalled(std::string_view componentPath, const std::filesystem::path& userData) {
  std::error_code ec;
  const auto has = [&](const std::filesystem::path& d) {
    return !d.empty() && std::filesystem::exists(d / "qolu.xml", ec);
  };
  if (componentPath.empty()) {
    if (has("/usr/share/ibus/component")) return true;
  } else {
    for (std::size_t at = 0; at <= componentPath.size();) {
      std::size_t end = componentPath.find(':', at);
      if (end == std::string_view::npos) end = componentPath.size();
      if (end > at && has(std::filesystem::path(componentPath.substr(at, end - at)))) return true;
      at = end + 1;
    }
  }
  return !userData.empty() && has(userData / "ibus" / "component");
}

namespace {

// Reads, changes one member, replaces the file whole (durably, through a temporary file beside
// it). A file that is not a settings document is left alone: the program keeps such a file aside
// and tells the user, and writing the defaults over it here would lose what it held.
template <typename Change>
bool changeShared(const std::filesystem::path& dir, Change change) {
  const std::filesystem::path file = dir / "settings.json";
  std::string bytes;
  if (!readAll(file, bytes)) return false;
  if (!nlohmann::json::parse(bytes, nullptr, false).is_object()) return false;
  app::settingsFile f = app::decodeSettings(bytes);
  change(f);
  return disk::replaceFile(disk::systemFiles(), file, app::encodeSettings(f));
}

}  // namespace

bool writeSharedMethod(const std::filesystem::path& dir, std::string_view method) {
  return changeShared(dir, [&](app::settingsFile& f) { f.Engine = std::string(method); });
}

bool writeSharedLang(const std::filesystem::path& dir, std::string_view lang) {
  return changeShared(dir, [&](app::settingsFile& f) { f.KeysLang = std::string(lang); });
}

}  // namespace ime
