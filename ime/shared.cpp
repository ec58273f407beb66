#include "ime/shared.h"

#include <fstream>
#include <iterator>

#include "base/catalog.h"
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

// Reads, changes one member, replaces the file whole.
template <typename Change>
bool changeShared(const std::filesystem::path& dir, Change change) {
  const std::filesystem::path file = dir / "settings.json";
  std::string bytes;
  if (!readAll(file, bytes)) return false;
  app::settingsFile f = app::decodeSettings(bytes);
  change(f);
  std::filesystem::path part = file;
  part += ".ime-part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << app::encodeSettings(f);
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) std::filesystem::remove(part, ec);
  return !ec;
}

}  // namespace

bool writeSharedMethod(const std::filesystem::path& dir, std::string_view method) {
  return changeShared(dir, [&](app::settingsFile& f) { f.Engine = std::string(method); });
}

bool writeSharedLang(const std::filesystem::path& dir, std::string_view lang) {
  return changeShared(dir, [&](app::settingsFile& f) { f.KeysLang = std::string(lang); });
}

}  // namespace ime
