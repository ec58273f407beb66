#pragma once
// Text for Win32 calls: UTF-8 in, zero-terminated UTF-16 out. Portable so it can be tested natively.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace text {

std::u16string toUtf16(std::string_view utf8);

// A zero-terminated UTF-16 copy of the text; null when the text contains a zero character
// (Win32 would silently cut it there).
std::unique_ptr<char16_t[]> u16(std::string_view utf8);

// Copies the UTF-16 form with its terminator into a fixed field of n units; text that does not
// fit is cut and the field's last unit is zero.
void copyU16(char16_t* field, std::size_t n, std::string_view utf8);
template <typename Unit, std::size_t N>
void copyU16(Unit (&field)[N], std::string_view utf8) {
  static_assert(sizeof(Unit) == 2, "copyU16 fills 16-bit fields");
  copyU16(reinterpret_cast<char16_t*>(field), N, utf8);
}

}  // namespace text
