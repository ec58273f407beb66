// Arbitrary text through the Devanagari legacy converters and the guess: the output is always
// valid UTF-8, and a line feed ends everything in both directions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "legacy/devanagari.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Invalid input is repaired by decoding and encoding it again, so the converters are tested on
  // valid UTF-8 only.
  if (!text::validUtf8(text)) text = text::toUtf8(text::fromUtf8(text));

  const std::string legacy = legacy::ToLegacyDev(text);
  // Runs on the original text, not on the legacy output; that round trip is checked just below,
  // for validity alone.
  const std::string back = legacy::FromLegacyDev(text);
  if (!text::validUtf8(legacy) || !text::validUtf8(back)) std::abort();
  if (!text::validUtf8(legacy::FromLegacyDev(legacy))) std::abort();

  // Splits at the first line feed only; b may contain more.
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) {
    const std::string_view a = std::string_view(text).substr(0, nl),
                           b = std::string_view(text).substr(nl + 1);
    if (legacy != legacy::ToLegacyDev(a) + "\n" + legacy::ToLegacyDev(b)) std::abort();
    if (back != legacy::FromLegacyDev(a) + "\n" + legacy::FromLegacyDev(b)) std::abort();
  }

  legacy::devGuess whole, pieces;
  whole.feed(text);
  // The line feed goes with the first piece: "ab\ncd" is fed as "ab\n" and "cd". Without one, the
  // first piece is empty and the second is the whole text.
  pieces.feed(std::string_view(text).substr(0, nl == std::string::npos ? 0 : nl + 1));
  pieces.feed(std::string_view(text).substr(nl == std::string::npos ? 0 : nl + 1));
  if (whole.n != pieces.n || whole.h != pieces.h) std::abort();
  if (whole.looksLegacy() != legacy::LooksLikeLegacyDev(text)) std::abort();
  return 0;
}
