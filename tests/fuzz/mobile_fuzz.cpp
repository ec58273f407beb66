// Arbitrary code points as typed keys through the loose forms and the candidate ranking of small
// fixed indexes (Kannada and Hindi); every text that comes out must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "engines/engines.h"
#include "mobile/mobile.h"

namespace {

const char kKannada[] =
    "ನಮಸ್ಕಾರ\nನಮಸ್ಕರ\nಕನ್ನಡ\nಕನ\nಕಾನ\nಮನೆ\nಊರು\nಹೆಸರು\nಬೆಂಗಳೂರು\nಸಂಗೀತ\nಕೆಲಸ\nಕೀಲಸ\n"
    "ಶ್ರೀ\nಕ್ಷ\nಜ್ಞಾನ\nಅಮ್ಮ\nಇಲ್ಲ\nಹೌದು\nಏನು\nಯಾಕೆ\n";
const char kHindi[] =
    "नमस्ते\nकमल\nकामल\nकमली\nकम्ली\nसंगीत\nज़मीन\nज़रा\nहँस\nदुःख\nऋषि\nहाँ\nनहीं\n"
    "क्या\nक्यों\nबहुत\nअच्छा\nघर\nकाम\nप्यार\n";

void mustBeUtf8(std::string_view s) {
  if (!text::validUtf8(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mobile::mobileIndex kn =
      mobile::buildMobileIndex(kKannada, "kn", "ನಾನು ನನ್ನ\nಹೌದು ಇಲ್ಲ\nಮನೆ ಅಮ್ಮ\n");
  static const mobile::mobileIndex hi = mobile::buildMobileIndex(kHindi, "hi", "मैं मेरा\nहाँ नहीं है\nघर काम\n");
  static const bool ready = engines::initLayouts().empty();
  if (!ready || size == 0) return 0;

  // As in the engine fuzzer: a byte below 0xF0 is one code point, 0xF0 and up takes the next
  // three bytes as any scalar value. The first byte picks the language and the count.
  const bool kannada = data[0] & 1;
  const int max = 1 + (data[0] >> 1) % 12;
  std::u32string keys;
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0xF0 || i + 3 >= size) {
      keys.push_back(b);
      continue;
    }
    char32_t c = (char32_t(data[i + 1]) << 16 | char32_t(data[i + 2]) << 8 | data[i + 3]) % 0x110000;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    keys.push_back(c);
    i += 3;
  }
  const std::string text = text::toUtf8(keys);
  mustBeUtf8(mobile::looseOfKeys(text));
  // The same code points read as a dictionary word.
  mustBeUtf8(mobile::looseOfWordIn(text, !kannada));
  mustBeUtf8(mobile::looseFullOfWord(text, kannada));
  // Its other spellings and the finer ones; the Tamil folding of the keys.
  for (unsigned v = 1; v <= 15; ++v) mustBeUtf8(mobile::looseOfWordIn(text, !kannada, v));
  mustBeUtf8(mobile::fineOfWord(text, !kannada));
  mustBeUtf8(mobile::fineOfKeys(text));
  mustBeUtf8(mobile::looseOfKeysIn(text, "ta"));
  mustBeUtf8(mobile::looseOfKeysIn(text, "ne"));
  // Ranking spells a word from its code points without format characters: the same as from
  // the text, and no format character is left in any spelling.
  std::u32string cps;
  mobile::wordCodePoints(text, cps);
  for (unsigned v = 0; v <= 15; ++v) {
    const std::string rough = mobile::romanRoughOf(cps, !kannada, v);
    if (rough != mobile::romanRough(text, !kannada, v)) std::abort();
    for (std::size_t i = 0; i < rough.size();) {
      const char32_t c = text::nextCodePoint(rough, i);
      if (c == 0x200C || c == 0x200D || c == 0xFEFF || c == 0x00AD) std::abort();
    }
  }
  if (mobile::romanVariantsOf(cps, !kannada) != mobile::romanVariants(text, !kannada)) std::abort();

  const std::string phon = mobile::mobilePhon(keys, kannada ? "kn" : "hi", "mobile");
  mustBeUtf8(phon);
  const auto cands = mobile::mobileCandidates(kannada ? &kn : &hi, text, phon, max);
  if (cands.empty() || cands.size() > std::size_t(max)) std::abort();
  for (const std::string& c : cands) mustBeUtf8(c);
  return 0;
}
