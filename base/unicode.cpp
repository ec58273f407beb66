/*
 * Finds a code point's category by binary search in a table whose ranges must be sorted and must
 * not overlap.
 */
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>

namespace text {
namespace {
struct categoryRange {
  std::uint32_t first, last;
  std::uint8_t cat;
};
#include "unicode_table.inc"

std::uint8_t categoryIndex(char32_t cp) {
  const auto* end = std::end(kCategoryRanges);
  // upper_bound gives the first range starting past cp, so only its predecessor can hold cp; gaps
  // fall to index 0.
  const auto* it = std::upper_bound(std::begin(kCategoryRanges), end, std::uint32_t(cp),
                                    [](std::uint32_t v, const categoryRange& r) { return v < r.first; });
  if (it == std::begin(kCategoryRanges)) return 0;
  --it;
  return cp <= it->last ? it->cat : 0;
}
}  // namespace

std::string_view category(char32_t cp) { return kCategoryNames[categoryIndex(cp)]; }

bool isLM(char32_t cp) {
  char c = kCategoryNames[categoryIndex(cp)][0];
  return c == 'L' || c == 'M';
}

}  // namespace text
