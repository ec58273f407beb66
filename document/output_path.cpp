// The name a converted document gets beside the original.
#include <system_error>

#include "document/convert.h"

namespace document {

std::filesystem::path outputPath(const std::filesystem::path& in, direction to) {
  const std::u8string tag = to == direction::toUnicode ? u8"Unicode" : u8"legacy";
  const std::filesystem::path dir = in.parent_path();
  const std::u8string stem = in.stem().u8string(), ext = in.extension().u8string();
  for (int n = 1;; ++n) {
    std::u8string name = stem;
    name += u8" (";
    name += tag;
    if (n > 1) {
      name += u8' ';
      for (char c : std::to_string(n)) name.push_back(static_cast<char8_t>(c));
    }
    name += u8')';
    name += ext;
    std::filesystem::path p = dir / std::filesystem::path(name);
    std::error_code ec;
    if (!std::filesystem::exists(p, ec) && !ec) return p;
    if (n >= 9999) return p;  // a folder full of copies: the create step then says the name is taken
  }
}

}  // namespace document
