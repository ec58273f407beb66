/*
 * Sends a word to one engine; the tests run in order and the first match wins. "classic" counts
 * only where the language has a layout, and it then comes before Tamil and the phonetic engines.
 */
#include "base/catalog.h"
#include "base/utf8.h"
#include "engines/engines.h"
#include "engines/phonetic.h"

namespace engines {

std::string compile(std::u32string_view keys, std::string_view lang, std::string_view engine) {
  const bool classic = engine == "classic";
  if (classic && layouts().count(lang)) return compileTable(keys, lang);
  if (lang == "ta") return compileTamil(keys);
  if (phoneticBase(lang) != 0) return compilePhonetic(keys, lang);
  if (catalog::isOtherAlphabet(lang) || catalog::isAccent(lang)) return compileOther(keys, lang);
  return compileTable(keys, lang);
}

}  // namespace engines
