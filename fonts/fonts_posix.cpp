// A Linux build installs no fonts (the desktop's own font set is the user's business), so the
// installer reports nothing available; the delivered files beside the program still stand in for
// the pages' web fonts.
#include <fstream>
#include <iterator>
#include <system_error>

#include "fonts/fonts.h"

namespace fonts {
namespace {

struct posixFonts final : System {
  bool installs() override { return false; }
  std::filesystem::path userFontDir() override { return {}; }
  std::filesystem::path sourceDir() override {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec || exe.empty() ? std::filesystem::path() : exe.parent_path() / "fonts";
  }
  std::optional<std::uintmax_t> fileSize(const std::filesystem::path& p) override {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    const std::uintmax_t n = std::filesystem::file_size(p, ec);
    return ec ? std::nullopt : std::optional<std::uintmax_t>(n);
  }
  bool readFile(const std::filesystem::path& p, std::string& out) override {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  }
  bool writeFile(const std::filesystem::path&, std::string_view) override { return false; }
  bool setFontValue(const std::string&, const std::filesystem::path&) override { return false; }
  void addFontResource(const std::filesystem::path&) override {}
  void fontsChanged() override {}
  void openFontSettings() override {}
};

}  // namespace

System& systemFonts() {
  static posixFonts s;
  return s;
}

}  // namespace fonts
