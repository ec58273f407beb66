#pragma once
// Files built into the program (see cmake/embed.cmake).
#include <string_view>

namespace assets {
// The bytes of an embedded file by its name ("layouts.json"); empty when there is none.
std::string_view find(std::string_view name);
}  // namespace assets
