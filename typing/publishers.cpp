// The desktop-publishing programs that are typed into with key strokes, and the first major
// version of each that handles Unicode text (0: none does, so every version gets the legacy form).
#include <array>
#include <cstring>
#include <string_view>

#include "typing/output_form.h"

namespace typing {
namespace {

struct publisher {
  std::string_view exe;
  int threshold;
};

constexpr std::array<publisher, 15> publishingApps = {{
    {"photoshop.exe", 19},
    {"illustrator.exe", 22},
    {"indesign.exe", 13},
    {"coreldrw.exe", 19},
    {"corelpp.exe", 19},
    {"qxp.exe", 12},
    {"pm70.exe", 0},
    {"pm65.exe", 0},
    {"pagemaker.exe", 0},
    {"fhmx.exe", 0},
    {"freehand.exe", 0},
    {"fh11.exe", 0},
    {"afterfx.exe", 15},
    {"premiere.exe", 12},
    {"adobe premiere pro.exe", 12},
}};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view listed, std::string_view exe) {
  if (listed.size() != exe.size()) return false;
  for (std::size_t i = 0; i < exe.size(); ++i)
    if (lowerAscii(exe[i]) != listed[i]) return false;
  return true;
}

}  // namespace

std::optional<appRule> publishingRule(std::string_view exe, int majorVersion) {
  for (const publisher& p : publishingApps) {
    if (!sameName(p.exe, exe)) continue;
    // An unreadable version counts as old: the legacy form is the safe guess for these programs.
    bool legacy = p.threshold == 0 || majorVersion == 0 || majorVersion < p.threshold;
    return appRule{legacy, true};
  }
  return std::nullopt;
}

std::string exeFileName(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
  // The listed names are ASCII, so ASCII case is the only case that matters for the match.
  for (char& c : name) c = lowerAscii(c);
  return name;
}

int majorVersion(const void* fixedInfo, std::size_t bytes) {
  // The fixed file information record is 52 bytes: signature, structure version, file version
  // (most, least significant), product version (most, least significant), ...
  if (!fixedInfo || bytes < 52) return 0;
  auto word = [&](std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(fixedInfo) + offset, sizeof v);
    return v;
  };
  int product = int(word(16) >> 16);
  return product != 0 ? product : int(word(8) >> 16);
}

}  // namespace typing
