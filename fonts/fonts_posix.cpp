// A Linux build installs no fonts (the desktop's own font set is the user's business), so the
// installer reports nothing available; the delivered files beside the program still stand in for
// the pages' web fonts.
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
  disk::Files& files() override { return disk::systemFiles(); }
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
