#include "ime/shared.h"

#include <fstream>
#include <iterator>

#include "base/catalog.h"
#include "state/settings.h"

namespace ime {

std::string sharedMethod(const std::filesystem::path& dir) {
  std::ifstream in(dir / "settings.json", std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::string(catalog::normalizeEngine(app::decodeSettings(bytes).Engine));
}

}  // namespace ime
