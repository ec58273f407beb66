// Loose forms: typed keys and native-script words are both brought to a rough lower-case Latin
// form in which the usual phone spellings of one word meet.
#include <array>
#include <utility>

#include "base/utf8.h"
#include "mobile/mobile.h"
#include "mobile/utf.h"

namespace mobile {
namespace {

// Rough romanisation by offset in the 128-long Indic block of the letter.
// clang-format off
constexpr std::pair<char32_t, const char*> kConsRoman[] = {
    {0x15, "k"}, {0x16, "k"}, {0x17, "g"}, {0x18, "g"}, {0x19, "n"},
    {0x1A, "c"}, {0x1B, "c"}, {0x1C, "j"}, {0x1D, "j"}, {0x1E, "n"},
    {0x1F, "t"}, {0x20, "t"}, {0x21, "d"}, {0x22, "d"}, {0x23, "n"},
    {0x24, "t"}, {0x25, "t"}, {0x26, "d"}, {0x27, "d"}, {0x28, "n"}, {0x29, "n"},
    {0x2A, "p"}, {0x2B, "p"}, {0x2C, "b"}, {0x2D, "b"}, {0x2E, "m"},
    {0x2F, "y"}, {0x30, "r"}, {0x31, "r"}, {0x32, "l"}, {0x33, "l"}, {0x34, "l"}, {0x35, "v"},
    {0x36, "s"}, {0x37, "s"}, {0x38, "s"}, {0x39, "h"},
    {0x58, "k"}, {0x59, "k"}, {0x5A, "g"}, {0x5B, "j"}, {0x5C, "d"}, {0x5D, "d"}, {0x5E, "p"},
    {0x5F, "y"},
};
// clang-format on
// clang-format off
constexpr std::pair<char32_t, const char*> kVowelRoman[] = {
    {0x05, "a"}, {0x06, "a"}, {0x07, "i"}, {0x08, "i"}, {0x09, "u"}, {0x0A, "u"},
    {0x0B, "ru"}, {0x0C, "lu"}, {0x0D, "e"}, {0x0E, "e"}, {0x0F, "e"}, {0x10, "ai"},
    {0x11, "o"}, {0x12, "o"}, {0x13, "o"}, {0x14, "au"},
};
// clang-format on
// clang-format off
constexpr std::pair<char32_t, const char*> kSignRoman[] = {
    {0x3E, "a"}, {0x3F, "i"}, {0x40, "i"}, {0x41, "u"}, {0x42, "u"}, {0x43, "ru"},
    {0x44, "ru"}, {0x45, "e"}, {0x46, "e"}, {0x47, "e"}, {0x48, "ai"}, {0x49, "o"},
    {0x4A, "o"}, {0x4B, "o"}, {0x4C, "au"}, {0x57, "au"},
};
// clang-format on
// Malayalam chillus, by code point.
// clang-format off
constexpr std::pair<char32_t, const char*> kChilluRoman[] = {
    {0x0D7A, "n"}, {0x0D7B, "n"}, {0x0D7C, "r"}, {0x0D7D, "l"}, {0x0D7E, "l"}, {0x0D7F, "k"},
};
// clang-format on

using offsetTable = std::array<const char*, 128>;
template <std::size_t N>
constexpr offsetTable byOffset(const std::pair<char32_t, const char*> (&rows)[N], char32_t base = 0) {
  offsetTable t{};
  for (const auto& [cp, letters] : rows) t[cp - base] = letters;
  return t;
}
constexpr offsetTable consRoman = byOffset(kConsRoman);
constexpr offsetTable vowelRoman = byOffset(kVowelRoman);
constexpr offsetTable signRoman = byOffset(kSignRoman);
constexpr offsetTable chilluRoman = byOffset(kChilluRoman, 0x0D00);

constexpr char32_t kIndicFirst = 0x0900, kIndicLast = 0x0D7F;
constexpr char32_t kPaTippi = 0x0A70;
constexpr char32_t kCandrabindu = 0x01, kAnusvara = 0x02, kVisarga = 0x03, kNukta = 0x3C, kVirama = 0x4D;

// Applied at each position in this order; the first that matches wins.
// clang-format off
constexpr std::pair<std::string_view, std::string_view> kLoosePairs[] = {
    {"zh", "l"}, {"sh", "s"}, {"chh", "c"}, {"ch", "c"}, {"th", "t"}, {"dh", "d"}, {"kh", "k"}, {"gh", "g"},
    {"jh", "j"}, {"ph", "p"}, {"bh", "b"}, {"f", "p"},   {"z", "j"},  {"q", "k"},  {"w", "v"},
    {"x", "ks"}, {"ee", "i"}, {"oo", "u"}, {"aa", "a"}, {"ii", "i"}, {"uu", "u"}, {"ae", "e"},
};
// clang-format on

bool isStop(char32_t c) {
  switch (c) {
    case 'k':
    case 'g':
    case 'c':
    case 'j':
    case 't':
    case 'd':
    case 'p':
    case 'b': return true;
    default: return false;
  }
}

// Zero-width joiners and other invisible format characters: they change how a word is drawn,
// never how it is said, so no loose or finer form keeps them.
bool isFormat(char32_t c) {
  return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// The word without its format characters; word itself when it has none (the usual case, no copy).
std::string_view withoutFormat(std::string_view word, std::string& store) {
  // Every format character starts with one of these bytes, which no Indic letter uses.
  bool lead = false;
  for (unsigned char b : word) lead |= b == 0xC2 || b == 0xE2 || b == 0xEF;
  if (!lead) return word;
  bool any = false;
  for (std::size_t i = 0; i < word.size() && !any;) any = isFormat(text::nextCodePoint(word, i));
  if (!any) return word;
  store.clear();
  for (std::size_t i = 0; i < word.size();) {
    const char32_t c = text::nextCodePoint(word, i);
    if (!isFormat(c)) text::appendUtf8(store, c);
  }
  return store;
}

std::size_t cpCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

namespace {

constexpr char32_t kBengali = 0x0980, kOdia = 0x0B00, kTamil = 0x0B80, kMalayalam = 0x0D00;
// Offsets in a block.
constexpr char32_t kNga = 0x19, kCa = 0x1A, kJa = 0x1C, kNya = 0x1E, kTta = 0x1F, kNna = 0x23, kNa = 0x28,
                   kNnna = 0x29, kYa = 0x2F, kRra = 0x31;
constexpr char32_t kMlChilluN = 0x0D7B;

// The letters of a consonant where a script's speakers type it otherwise than the table says.
// before is the consonant before it in the same conjunct (0 for none), after the one after it
// (0 for none), both as offsets in the block.
const char* scriptConsonant(char32_t block, char32_t d, char32_t before, char32_t after, unsigned variant,
                            const char* plain) {
  if (block == kTamil) {
    // Tamil writes one letter for a voiced and a voiceless stop and for c, s and j; typed keys
    // are folded the same way (foldKeys).
    if (d == kCa || d == kJa) return "s";
    if (d == kRra && after == kRra) return (variant & kLetterwise) ? "r" : "t";  // ற்ற: "tr", or "rr"
    if (d == kRra && before == kRra) return "r";
    // ன்ற typed "ndr", or as said, "nr" (ஒன்று "onru")
    if (d == kRra && before == kNnna) return (variant & kSpoken) ? "r" : "tr";
  } else if (block == kMalayalam) {
    // As said, or letter by letter (ന്റ "nr", ണ്ട "nt", ഞ "n").
    if (variant & kSpoken) {
      if (d == kRra && before == kNa) return "t";                      // ന്റ (and ൻ്റ): "nt"
      if (d == kRra && (before == kRra || after == kRra)) return "t";  // റ്റ: "tt"
      if (d == kTta && before == kNna) return "d";                     // ണ്ട: "nd"
      if (d == kTta && before != kTta && after != kTta) return "d";    // a lone ട: "evide", "vidu"
      if (d == kNya) return after == kNya ? "" : "nj";                 // ഞ്ഞ: "nj"
      if (d == kNga) return after == kNga ? "" : "ng";                 // ങ്ങ: "ng"
    }
  } else if ((block == kBengali || block == kOdia) && d == kYa) {
    // The Bengali and Odia ya is said and typed j, except in a conjunct; letter by letter (the
    // letter is called "jo") the conjunct's is j too, and a careful typist writes y for it alone.
    const bool alone = before == 0;
    return alone != bool(variant & kLetterwise) ? "j" : "y";
  }
  return plain;
}

// The flapped r written as d or dh with a nukta (ड़ ঢ়), precomposed or not.
bool isFlap(char32_t d, bool nukta) { return d == 0x5C || d == 0x5D || (nukta && (d == 0x21 || d == 0x22)); }
// The scripts other than Bengali whose flapped r is typed r or d (Devanagari, Gurmukhi, Odia).
bool flapBlock(char32_t block) { return block == 0x0900 || block == 0x0A00 || block == kOdia; }

}  // namespace

void wordCodePoints(std::string_view word, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < word.size();) {
    const char32_t c = text::nextCodePoint(word, i);
    if (!isFormat(c)) out.push_back(c);
  }
}

std::string romanRough(std::string_view word, bool north, unsigned variant) {
  std::string plain;
  const utf::cpBuf buf(withoutFormat(word, plain));
  return romanRoughOf(buf.view(), north, variant);
}

std::string romanRoughOf(std::u32string_view cps, bool north, unsigned variant) {
  std::string out;
  out.reserve(cps.size() * 2);
  // The consonant of a conjunct that comes before the current one (after a virama), or 0.
  char32_t before = 0;
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (c < kIndicFirst || c > kIndicLast) {
      text::appendUtf8(out, c);
      before = 0;
      continue;
    }
    const char32_t block = c & ~char32_t(0x7F), d = c - block;
    if (const char* letters = consRoman[d]) {
      std::size_t i = k + 1;
      bool nukta = false;
      if (i < cps.size() && cps[i] == block + kNukta) ++i, nukta = true;
      const bool sameBlock = i < cps.size() && (cps[i] & ~char32_t(0x7F)) == block;
      const bool virama = sameBlock && cps[i] - block == kVirama;
      const char32_t after = virama && i + 1 < cps.size() && (cps[i + 1] & ~char32_t(0x7F)) == block &&
                                     consRoman[cps[i + 1] - block]
                                 ? cps[i + 1] - block
                                 : 0;
      if (isFlap(d, nukta) && (block == kBengali || (flapBlock(block) && (variant & kSpoken))))
        out += 'r';  // ড় and ঢ়, said and typed r (বাড়ি "bari"); ड़ and ଡ଼ often too (लड़की "larki")
      else
        out += nukta && d == kYa ? letters : scriptConsonant(block, d, before, after, variant, letters);
      before = virama ? d : 0;
      if (block == kMalayalam && virama && i + 1 == cps.size()) {
        // A Malayalam word that ends in a bare consonant is said with a short u.
        if (variant & kFinalVowel) out += 'u';
        continue;
      }
      if (sameBlock && (virama || signRoman[cps[i] - block])) continue;
      // The northern languages do not pronounce the inherent vowel at the end of a word; Odia
      // often does.
      if (north && !sameBlock) {
        if (block == kOdia && (variant & kFinalVowel)) out += (variant & kInherentO) ? 'o' : 'a';
        continue;
      }
      out += (variant & kInherentO) ? 'o' : 'a';
      continue;
    }
    if (c == block + kMlChilluN - kMalayalam && block == kMalayalam)
      before = kNa;
    else if (d != kVirama)
      before = 0;
    if (const char* v = vowelRoman[d]) {
      out += v;
    } else if (const char* s = signRoman[d]) {
      out += s;
    } else if (d == kCandrabindu) {
      if (!(variant & kNoNasal)) out += 'n';
    } else if (d == kAnusvara || c == kPaTippi) {
      // Gurmukhi writes the same nasal with the tippi over short vowels (ਪੰਜਾਬੀ); without it
      // "punjabi" could never reach the word.
      // Bengali says its anusvara ng (বাংলা "bangla").
      // The southern anusvara before a consonant that is not a stop is typed n as often as m
      // (ಸಂಸಾರ "sansara"): the other spelling, as the northern nasal left out.
      // Phone typing often leaves it out altogether (ಗುಂಪು "gupu", ചിത്രം "chithra").
      if (!north && (variant & kDropNasal)) {
      } else if (!north && (variant & kNoNasal))
        out += 'n';
      else if (!(variant & kNoNasal))
        out += block == kBengali && !(variant & kSpoken) ? "ng" : north ? "n" : "m";
    } else if (d == kVisarga) {
      out += 'h';
    } else if (c >= 0x0D7A && chilluRoman[d]) {
      out += chilluRoman[d];
    }
  }
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return out;
}

namespace {

// The finer spelling that only breaks ties: aspirates and long vowels kept. Long vowels are
// capitals (A I U), the aspirated c is C, retroflex and dental stops are one.
// clang-format off
constexpr std::pair<char32_t, const char*> kConsFine[] = {
    {0x15, "k"}, {0x16, "kh"}, {0x17, "g"}, {0x18, "gh"}, {0x19, "n"},
    {0x1A, "c"}, {0x1B, "C"}, {0x1C, "j"}, {0x1D, "jh"}, {0x1E, "n"},
    {0x1F, "t"}, {0x20, "th"}, {0x21, "d"}, {0x22, "dh"}, {0x23, "n"},
    {0x24, "t"}, {0x25, "th"}, {0x26, "d"}, {0x27, "dh"}, {0x28, "n"}, {0x29, "n"},
    {0x2A, "p"}, {0x2B, "ph"}, {0x2C, "b"}, {0x2D, "bh"}, {0x2E, "m"},
    {0x2F, "y"}, {0x30, "r"}, {0x31, "r"}, {0x32, "l"}, {0x33, "l"}, {0x34, "l"}, {0x35, "v"},
    {0x36, "sh"}, {0x37, "sh"}, {0x38, "s"}, {0x39, "h"},
    {0x58, "k"}, {0x59, "kh"}, {0x5A, "g"}, {0x5B, "j"}, {0x5C, "d"}, {0x5D, "dh"}, {0x5E, "ph"},
    {0x5F, "y"},
};
constexpr std::pair<char32_t, const char*> kVowelFine[] = {
    {0x05, "a"}, {0x06, "A"}, {0x07, "i"}, {0x08, "I"}, {0x09, "u"}, {0x0A, "U"},
    {0x0B, "ru"}, {0x0C, "lu"}, {0x0D, "e"}, {0x0E, "e"}, {0x0F, "e"}, {0x10, "ai"},
    {0x11, "o"}, {0x12, "o"}, {0x13, "o"}, {0x14, "au"},
};
constexpr std::pair<char32_t, const char*> kSignFine[] = {
    {0x3E, "A"}, {0x3F, "i"}, {0x40, "I"}, {0x41, "u"}, {0x42, "U"}, {0x43, "ru"},
    {0x44, "ru"}, {0x45, "e"}, {0x46, "e"}, {0x47, "e"}, {0x48, "ai"}, {0x49, "o"},
    {0x4A, "o"}, {0x4B, "o"}, {0x4C, "au"}, {0x57, "au"},
};
// Typed keys: the first listed that matches at a position wins.
constexpr std::pair<std::string_view, std::string_view> kFinePairs[] = {
    {"chh", "C"}, {"ch", "c"}, {"aa", "A"}, {"ee", "I"}, {"ii", "I"}, {"oo", "U"}, {"uu", "U"},
    {"w", "v"},   {"f", "ph"}, {"z", "j"},  {"q", "k"},  {"x", "ks"},
};
// clang-format on
constexpr offsetTable consFine = byOffset(kConsFine);
constexpr offsetTable vowelFine = byOffset(kVowelFine);
constexpr offsetTable signFine = byOffset(kSignFine);

// Doubled letters are typed once as often as twice. Only ASCII letters: the bytes of another
// character stay as they are.
std::string squeeze(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (out.empty() || out.back() != c || static_cast<unsigned char>(c) >= 0x80) out.push_back(c);
  return out;
}

}  // namespace

std::string fineOfKeys(std::string_view keys) {
  const std::string low = lowerAscii(keys);
  std::string out;
  out.reserve(low.size());
  for (std::size_t i = 0; i < low.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kFinePairs) {
      if (std::string_view(low).substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(low[i++]);
  }
  return squeeze(std::move(out));
}

std::string fineOfWord(std::string_view word, bool north) {
  std::string plain;
  const utf::cpBuf buf(withoutFormat(word, plain));
  const std::u32string_view cps = buf.view();
  std::string out;
  out.reserve(cps.size() * 2);
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (c < kIndicFirst || c > kIndicLast) continue;
    const char32_t block = c & ~char32_t(0x7F), d = c - block;
    if (const char* letters = consFine[d]) {
      // The southern languages type their dental t as "th".
      std::size_t i = k + 1;
      const bool nukta = i < cps.size() && cps[i] == block + kNukta;
      if (nukta) ++i;
      out += !north && d == 0x24 ? "th" : block == kBengali && isFlap(d, nukta) ? "r" : letters;
      const bool sameBlock = i < cps.size() && (cps[i] & ~char32_t(0x7F)) == block;
      // A Malayalam word that ends in a bare consonant is said with a short u (ചോറ് "choru"),
      // as if written ചോറു: neither spelling is nearer to the keys.
      if (sameBlock && cps[i] - block == kVirama && block == kMalayalam && i + 1 == cps.size()) out += 'u';
      if (sameBlock && (cps[i] - block == kVirama || signFine[cps[i] - block])) continue;
      // Odia says the final inherent vowel, and its typists write it or not: "~" is an a that costs
      // nothing either way (see rank.cpp).
      if (north && !sameBlock) {
        if (block == kOdia) out += '~';
        continue;
      }
      out += 'a';
    } else if (const char* v = vowelFine[d]) {
      out += v;
    } else if (const char* sg = signFine[d]) {
      out += sg;
    } else if (d == kCandrabindu || d == kAnusvara || c == kPaTippi) {
      out += north ? 'n' : 'm';
    } else if (c >= 0x0D7A && chilluRoman[d]) {
      out += chilluRoman[d];
    }
  }
  return squeeze(std::move(out));
}

unsigned romanVariants(std::string_view word, bool north) {
  std::string plain;
  const utf::cpBuf buf(withoutFormat(word, plain));
  return romanVariantsOf(buf.view(), north);
}

unsigned romanVariantsOf(std::u32string_view cps, bool north) {
  unsigned v = 0;
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (c < kIndicFirst || c > kIndicLast) continue;
    const char32_t block = c & ~char32_t(0x7F), d = c - block;
    if (block == kTamil && d == kRra && k >= 2 && cps[k - 1] == kTamil + kVirama &&
        cps[k - 2] == kTamil + kNnna)
      v |= kSpoken;
    if (north && (d == kCandrabindu || d == kAnusvara || c == kPaTippi)) v |= kNoNasal;
    if (!north && d == kAnusvara) v |= kDropNasal;
    if (block == kBengali && d == kAnusvara) v |= kSpoken;
    if (flapBlock(block) && consRoman[d] && isFlap(d, k + 1 < cps.size() && cps[k + 1] == block + kNukta))
      v |= kSpoken;
    if (block == kTamil && d == kRra && k + 2 < cps.size() && cps[k + 1] == kTamil + kVirama &&
        cps[k + 2] == kTamil + kRra)
      v |= kLetterwise;
    if ((block == kBengali || block == kOdia) && d == kYa &&
        !(k + 1 < cps.size() && cps[k + 1] == block + kNukta))
      v |= kLetterwise;
    if (!north && d == kAnusvara && k + 1 < cps.size() && (cps[k + 1] & ~char32_t(0x7F)) == block) {
      const char* next = consRoman[cps[k + 1] - block];
      if (next && !isStop(char32_t(static_cast<unsigned char>(next[0])))) v |= kNoNasal;
    }
    if ((block == kBengali || block == kOdia) && consRoman[d]) v |= kInherentO;
    if (block == kMalayalam && d == kVirama) v |= kFinalVowel;
    if (block == kOdia && consRoman[d]) v |= kFinalVowel;
    if (block == kMalayalam && (d == kNya || d == kNga || d == kRra || d == kTta)) v |= kSpoken;
  }
  return v;
}

std::string collapse(std::string_view text, bool stopN) {
  auto lower = [](unsigned char b) { return char32_t(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); };
  std::string out;
  out.reserve(text.size());
  char32_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Loose forms are mostly ASCII: only other characters need decoding.
    char32_t c = b < 0x80 ? (++i, lower(b)) : text::nextCodePoint(text, i);
    if (stopN && c == 'm' && i < text.size() && isStop(lower(static_cast<unsigned char>(text[i])))) c = 'n';
    if (any && c == last) continue;
    if (c < 0x80)
      out.push_back(char(c));
    else
      text::appendUtf8(out, c);
    last = c;
    any = true;
  }
  return out;
}

std::string looseNorm(std::string_view text, bool stopN) {
  std::string t = collapse(text, stopN);
  if (cpCount(t) > 2 && t.starts_with("ye")) t.erase(0, 1);
  while (t.size() > 1 && t.back() == 'a' && cpCount(t) > 1) t.pop_back();
  return t;
}

std::string skeleton(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u' && (out.empty() || out.back() != c))
      out.push_back(c);
  return out;
}

std::string looseReplacer(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kLoosePairs) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

std::string looseOfKeys(std::string_view keys) { return looseNorm(looseReplacer(lowerAscii(keys))); }

std::string withoutY(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != 'y') out.push_back(c);
  return out;
}

std::string foldWord(std::string form, std::string_view lang) {
  // Nepali says and types its va as b (धन्यवाद "dhanyabad").
  if (lang == "ne")
    for (char& c : form)
      if (c == 'v') c = 'b';
  return form;
}

std::string foldKeys(std::string_view replaced, std::string_view lang) {
  std::string out(replaced);
  if (lang == "ne" || lang == "bn") {
    // Neither language has a v sound: the Nepali va is said b, and Bengali typists write v for
    // the bh of ভালো ("valo").
    for (char& c : out)
      if (c == 'v') c = 'b';
    return out;
  }
  if (lang == "ml") {
    // The doubled ങ്ങ and ഞ്ഞ typed letter by letter ("ngng", "ngn", "njnj"): the words are filed
    // under them as said, "ng" and "nj".
    std::string folded;
    folded.reserve(out.size());
    for (std::size_t i = 0; i < out.size();) {
      const std::string_view rest = std::string_view(out).substr(i);
      if (rest.starts_with("ngng") || rest.starts_with("njnj")) {
        folded += rest.substr(0, 2);
        i += 4;
      } else if (rest.starts_with("ngn") || rest.starts_with("njn")) {
        folded += rest.substr(0, 2);
        i += 3;
      } else {
        folded.push_back(out[i++]);
      }
    }
    return folded;
  }
  if (lang != "ta") return out;
  // Tamil: one letter for k and g, t and d, p and b, c, s and j (see romanRough).
  for (char& c : out) {
    switch (c) {
      case 'g': c = 'k'; break;
      case 'd': c = 't'; break;
      case 'b': c = 'p'; break;
      case 'c':
      case 'j': c = 's'; break;
      default: break;
    }
  }
  return out;
}

std::string looseOfKeysIn(std::string_view keys, std::string_view lang, bool stopN) {
  return looseNorm(foldKeys(looseReplacer(lowerAscii(keys)), lang), stopN);
}

std::string looseFullOfKeysIn(std::string_view keys, std::string_view lang) {
  return collapse(foldKeys(looseReplacer(lowerAscii(keys)), lang));
}

std::string looseOfWordIn(std::string_view word, bool north, unsigned variant) {
  return looseNorm(romanRough(word, north, variant));
}

std::string looseFullOfWord(std::string_view word, bool north, unsigned variant) {
  return collapse(romanRough(word, north, variant));
}

}  // namespace mobile
