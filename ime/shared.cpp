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

std::string sharedMethod(const std::filesystem::path& dir) {
  std::string bytes;
  if (!readAll(dir / "settings.json", bytes)) return {};
  return std::string(catalog::normalizeEngine(app::decodeSettings(bytes).Engine));
}

bool writeSharedMethod(const std::filesystem::path& dir, std::string_view method) {
  const std::filesystem::path file = dir / "settings.json";
  std::string bytes;
  if (!readAll(file, bytes)) return false;
  app::settingsFile f = app::decodeSettings(bytes);
  f.Engine = std::string(method);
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

}  // namespace ime
