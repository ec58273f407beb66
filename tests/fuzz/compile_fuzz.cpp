// Arbitrary code-point lists through compile() for every language and every engine setting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/catalog.h"
#include "base/utf8.h"
#include "engines/engines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = engines::initLayouts().empty();
  if (!ready) std::abort();
  // Mostly ASCII keys (what a keyboard gives), sometimes any scalar value: a byte below 0xF0 is
  // one code point of its own, 0xF0 and up takes the next three bytes as a code point.
  std::u32string keys;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i];
    if (b < 0xF0 || i + 3 >= size) {
      keys.push_back(b);
      continue;
    }
    char32_t c = (char32_t(data[i + 1]) << 16 | char32_t(data[i + 2]) << 8 | data[i + 3]) % 0x110000;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    keys.push_back(c);
    i += 3;
  }
  for (const char* engine : {"classic", "phonetic", "mobile"}) {
    for (std::string_view lang : catalog::kLangOrder) {
      std::string out = engines::compile(keys, lang, engine);
      if (!text::validUtf8(out)) std::abort();
    }
    std::string out = engines::compile(keys, "xx", engine);
    if (!text::validUtf8(out)) std::abort();
  }
  return 0;
}
