/*
 * Builds the escaped text by appending to a string reserved at three times the input, the size
 * reached when each byte becomes "%XX".
 */
#include "translate/escape.h"

namespace translate {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// c has to be unsigned so that both halves index the table: 0xC3 gives 12 and 3, hence "%C3".
void percent(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if (unreserved(c))
      out += char(c);
    else if (c == ' ')
      out += '+';
    else
      percent(out, c);
  }
  return out;
}

std::string pathEscape(std::string_view s) {
  // ".." becomes "%2E%2E", while the dot in "a.b" stays as it is.
  const bool onlyDots = !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if (onlyDots)
      percent(out, c);
    else if (unreserved(c) || std::string_view("$&+,:;=@").find(char(c)) != std::string_view::npos)
      out += char(c);
    else
      percent(out, c);
  }
  return out;
}

}  // namespace translate
