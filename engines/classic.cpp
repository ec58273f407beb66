/*
 * Turns one word's keys into text with a language's layout table. compileTable walks the keys
 * once, appending to out, and some keys go back and change what is already there. Whether a vowel
 * key gives a sign or a letter depends on afterCons, so each branch must leave that flag right for
 * the next key.
 */
#include "base/unicode.h"
#include "base/utf8.h"
#include "engines/engines.h"

namespace engines {

// Steps over one final vowel sign, then walks back over consonant and virama pairs. For consonant,
// virama, consonant, sign, i is 3 and j goes from 2 to 0, so the result is 4. Text that ends
// otherwise, for example in a virama, gives 0.
std::size_t table::clusterSuffix(std::u32string_view out) const {
  const std::size_t n = out.size();
  if (n == 0) return 0;
  auto isCons = [&](char32_t c) { return c >= cStart && c <= cEnd; };
  std::size_t i = (out[n - 1] >= vStart && out[n - 1] <= vEnd) ? n - 1 : n;
  if (i == 0 || !isCons(out[i - 1])) return 0;
  std::size_t j = i - 1;
  while (j >= 2 && out[j - 1] == virCp && isCons(out[j - 2])) j -= 2;
  return n - j;
}

namespace {

constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;
constexpr char32_t kKnNa = 0x0CA8, kKnVirama = 0x0CCD, kKnNakaaraPollu = 0x0CDD;

// Malayalam consonant + virama -> chillu, for the variant key.
char32_t mlChilluText(char32_t cons) {
  switch (cons) {
    case 0x0D23: return 0x0D7A;  // ണ് -> ൺ
    case 0x0D28: return 0x0D7B;  // ന് -> ൻ
    case 0x0D30: return 0x0D7C;  // ര് -> ർ
    case 0x0D32: return 0x0D7D;  // ല് -> ൽ
    case 0x0D33: return 0x0D7E;  // ള് -> ൾ
    default: return 0;
  }
}

bool endsWith(const std::u32string& out, char32_t c) { return !out.empty() && out.back() == c; }

}  // namespace

std::string compileTable(std::u32string_view keys, std::string_view lang) {
  const layoutMap& all = layouts();
  auto found = all.find(lang);
  if (found == all.end()) return text::toUtf8(keys);
  const table& t = found->second;

  std::u32string out;
  out.reserve(keys.size() * 2);
  bool afterCons = false, escaped = false;
  for (char32_t k : keys) {
    if (escaped) {
      out.push_back(k);
      escaped = afterCons = false;
      continue;
    }
    if (k == U'\\') {
      escaped = true;
      afterCons = false;
      continue;
    }
    // Table keys are tried first, so a layout that maps f, F, X, M or H takes that key's special
    // meaning away. The test against 128 guards the array index.
    if (k < 128 && t.consKey[k]) {
      out.push_back(t.consKey[k]);
      afterCons = true;
      continue;
    }
    // After a consonant, a vowel without a sign adds nothing but still clears afterCons, so the
    // next vowel key gives a full letter.
    if (k < 128 && t.isVowelKey[k]) {
      if (!afterCons)
        out.push_back(t.vowLetter[k]);
      else if (t.vowSign[k])
        out.push_back(t.vowSign[k]);
      afterCons = false;
      continue;
    }
    switch (k) {
      case U'f':
        // A first f after a consonant adds the virama; a second finds it there and adds the
        // non-joiner. With nothing suitable before it, f types nothing.
        if (endsWith(out, t.virCp))
          out.push_back(kZwnj);
        else if (afterCons)
          out.push_back(t.virCp);
        else if (!out.empty() &&
                 ((t.letterA && out.back() == t.letterA) || (t.letterAA && out.back() == t.letterAA)))
          out.push_back(t.virCp);
        afterCons = false;
        break;
      case U'F': {
        std::size_t n = t.clusterSuffix(out);
        if (t.raCp && endsWith(out, t.raCp) && afterCons) {
          out.push_back(t.virCp);
          out.push_back(kZwj);
        } else if (n > 0 && t.raCp) {
          // Ra and virama go in front of the whole last cluster: with consonant, virama, consonant
          // in out, n is 3 and both land before the first consonant.
          out.insert(out.size() - n, {t.raCp, t.virCp});
        }
        afterCons = false;
        break;
      }
      case U'X': {
        const std::size_t n = out.size();
        // The order matters: a consonant with virama shrinks to one code point before variants are
        // looked up, and the nukta is added only when no variant fits.
        if (lang == "ml" && n >= 2 && out[n - 1] == t.virCp && mlChilluText(out[n - 2])) {
          out[n - 2] = mlChilluText(out[n - 2]);
          out.pop_back();
        } else if (lang == "kn" && n >= 2 && out[n - 2] == kKnNa && out[n - 1] == kKnVirama) {
          out[n - 2] = kKnNakaaraPollu;
          out.pop_back();
        } else if (n > 0 && t.variantOf.count(out.back())) {
          out.back() = t.variantOf.at(out.back());
        } else if (afterCons && t.nuktaCp) {
          out.push_back(t.nuktaCp);
        }
        afterCons = afterCons && !out.empty() && text::isLM(out.back());
        break;
      }
      default:
        // Without their signs in the table, | and M come out as typed, but H types nothing. A
        // digit is counted from zero, so 3 gives t.zero + 3.
        if (k == U'|' && t.dandaCp)
          out.push_back(t.dandaCp);
        else if (k == U'M' && t.anusvaraCp)
          out.push_back(t.anusvaraCp);
        else if (k == U'H') {
          if (t.visargaCp) out.push_back(t.visargaCp);
        } else if (k >= U'0' && k <= U'9')
          out.push_back(t.zero + (k - U'0'));
        else
          out.push_back(k);
        afterCons = false;
    }
  }
  // A backslash with no key after it is typed as itself.
  if (escaped) out.push_back(U'\\');
  return text::toUtf8(out);
}

}  // namespace engines
