#pragma once
// Unicode general categories from a table generated at build time (no ICU).
#include <string_view>

namespace text {

// Two-letter general category ("Lu", "Mn", ...); "Cn" for unassigned code points.
std::string_view category(char32_t cp);
// A letter (L*) or a mark (M*).
bool isLM(char32_t cp);

}  // namespace text
