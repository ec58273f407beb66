#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "base/unicode.h"
#include "engines/engines.h"
#include "engines/phonetic.h"
#include "test_util.h"
#include "state/engine.h"

using engines::compilePhonetic;

namespace {

using Case = LangCase;
#define EXPECT_CASES(cases) expectLangCases(compilePhonetic, cases)

std::vector<std::string_view> keysOf(const std::vector<engines::phV>& v) {
  std::vector<std::string_view> k;
  for (const auto& e : v) k.push_back(e.k);
  return k;
}
std::vector<std::string_view> keysOf(const std::vector<engines::phCons>& v) {
  std::vector<std::string_view> k;
  for (const auto& e : v) k.push_back(e.k);
  return k;
}

constexpr std::string_view kPhoneticLangs[] = {"hi", "mr", "ne", "bn", "pa", "gu", "or", "te", "kn", "ml"};

}  // namespace

TEST(PhoneticLists, VowelListsPerLanguage) {
  ASSERT_EQ(engines::phVowels(true).size(), 21u);
  ASSERT_EQ(engines::phVowels(false).size(), 21u);
  // clang-format off
  struct Row { const char* lang; std::size_t size; const char* first; bool hasR; char32_t eInd, eMat; } rows[] = {
      {"kn", 23, "Y", true, 0x0E, 0x46},  // Y and V in front; short e
      {"te", 21, "aa", true, 0x0E, 0x46},
      {"ml", 21, "aa", true, 0x0E, 0x46},
      {"hi", 20, "aa", false, 0x0F, 0x47},  // north: R is a consonant, e is long
      {"mr", 20, "aa", false, 0x0F, 0x47},
      {"ne", 20, "aa", false, 0x0F, 0x47},
      {"bn", 20, "aa", false, 0x0F, 0x47},
      {"pa", 20, "aa", false, 0x0F, 0x47},
      {"or", 20, "aa", false, 0x0F, 0x47},
      {"gu", 21, "aa", true, 0x0F, 0x47},  // neither north nor south: long e, keeps R
  };
  // clang-format on
  for (const Row& r : rows) {
    auto v = engines::phVowelsFor(r.lang);
    ASSERT_EQ(v.size(), r.size) << r.lang;
    EXPECT_EQ(v[0].k, r.first) << r.lang;
    auto keys = keysOf(v);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "R") == 1, r.hasR) << r.lang;
    for (const char* kept : {"RRu", "RR", "Ru"})
      EXPECT_EQ(std::count(keys.begin(), keys.end(), kept), 1) << r.lang;
    auto e = std::find_if(v.begin(), v.end(), [](const engines::phV& x) { return x.k == "e"; });
    ASSERT_NE(e, v.end());
    EXPECT_EQ(e->ind, r.eInd) << r.lang;
    EXPECT_EQ(e->mat, r.eMat) << r.lang;
  }
  EXPECT_TRUE(engines::phVowelsFor("ta").empty());
  EXPECT_TRUE(engines::phVowelsFor("en").empty());
}

TEST(PhoneticLists, ConsonantListsPerLanguage) {
  ASSERT_EQ(engines::phConsonants().size(), 48u);
  EXPECT_EQ(engines::phConsonants().front().k, "~r");
  EXPECT_EQ(engines::phConsonants().back().k, "z");
  // clang-format off
  struct Row { const char* lang; std::size_t size; const char* first; bool hasNg; } rows[] = {
      {"hi", 50, "Rh", true}, {"mr", 50, "Rh", true}, {"ne", 50, "Rh", true}, {"bn", 50, "Rh", true},
      {"pa", 50, "Rh", true}, {"or", 50, "Rh", true}, {"gu", 48, "~r", true},
      {"kn", 51, "K", false},  // six aspirates in front, no ng nj ny
      {"te", 45, "~r", false}, {"ml", 49, "thh", true},
  };
  // clang-format on
  for (const Row& r : rows) {
    const auto& list = engines::phConsonantsFor(r.lang);
    ASSERT_EQ(list.size(), r.size) << r.lang;
    EXPECT_EQ(list[0].k, r.first) << r.lang;
    auto keys = keysOf(list);
    for (const char* nasal : {"ng", "nj", "ny"})
      EXPECT_EQ(std::count(keys.begin(), keys.end(), nasal) == 1, r.hasNg) << r.lang << " " << nasal;
  }
  // Malayalam: thh is the aspirate, th the plain dental.
  const auto& ml = engines::phConsonantsFor("ml");
  auto th = std::find_if(ml.begin(), ml.end(), [](const engines::phCons& c) { return c.k == "th"; });
  ASSERT_NE(th, ml.end());
  EXPECT_EQ(th->off, std::vector<char32_t>{0x24});
  EXPECT_EQ(ml[0].off, std::vector<char32_t>{0x25});
  EXPECT_TRUE(engines::phConsonantsFor("ta").empty());
}

TEST(PhoneticLists, ScriptBasesAndFixes) {
  // clang-format off
  struct Base { const char* lang; char32_t base; bool north; } bases[] = {
      {"hi", 0x0900, true}, {"mr", 0x0900, true}, {"ne", 0x0900, true}, {"bn", 0x0980, true},
      {"pa", 0x0A00, true}, {"gu", 0x0A80, false}, {"or", 0x0B00, true}, {"te", 0x0C00, false},
      {"kn", 0x0C80, false}, {"ml", 0x0D00, false}, {"ta", 0, false}, {"en", 0, false}, {"", 0, false},
  };
  // clang-format on
  for (const Base& b : bases) {
    EXPECT_EQ(engines::phoneticBase(b.lang), b.base) << b.lang;
    EXPECT_EQ(engines::northLang(b.lang), b.north) << b.lang;
  }
  // clang-format off
  struct Fix { const char* lang; char32_t in, out; } fixes[] = {
      {"bn", 0x09B5, 0x09AC}, {"or", 0x0B35, 0x0B71}, {"pa", 0x0A33, 0x0A32}, {"pa", 0x0A37, 0x0A36},
      {"bn", 0x09B1, 0x09B0}, {"gu", 0x0AB1, 0x0AB0}, {"pa", 0x0A31, 0x0A30}, {"or", 0x0B31, 0x0B30},
      {"bn", 0x09B3, 0x09B2},  // our choice for Bengali L
      {"hi", 0x0931, 0x0931}, {"te", 0x0C31, 0x0C31}, {"kn", 0x0CB1, 0x0CB1}, {"ml", 0x0D31, 0x0D31},
      {"hi", 0x0935, 0x0935}, {"gu", 0x0AB5, 0x0AB5}, {"bn", 0x0935, 0x0935},  // outside bn's block
      {"en", 0x09B5, 0x09B5},
  };
  // clang-format on
  for (const Fix& f : fixes) EXPECT_EQ(unsigned(engines::scriptFix(f.lang, f.in)), unsigned(f.out)) << f.lang;
}

TEST(PhoneticEngine, WordsAsUsersTypeThem) {
  // clang-format off
  Case cases[] = {
      {"hi", "namaste", "नमस्ते"},
      {"hi", "fal", "फ़ल"},
      {"hi", "Rh", "ढ़"},
      {"hi", "pyaar", "प्यार"},
      {"hi", "kan", "कन"},              // north: no final virama
      {"kn", "namaskaara", "ನಮಸ್ಕಾರ"},
      {"kn", "kannaDa", "ಕನ್ನಡ"},
      {"kn", "kanDa", "ಕಂಡ"},           // n before a stop becomes anusvara
      {"kn", "ganga", "ಗಂಗ"},
      {"kn", "kan", "ಕನ್"},             // south: final virama
      {"kn", "nyaaya", "ನ್ಯಾಯ"},
      {"kn", "Kali", "ಖಲಿ"},
      {"te", "telugu", "తెలుగు"},       // short e
      {"ml", "malayaaLam", "മലയാളം"},   // final മ becomes ം
      {"ml", "avan", "അവൻ"},
      {"ml", "karmam", "കർമം"},
      {"ml", "thha", "ഥ"},
      {"ml", "tha", "ത"},
      {"pa", "pakkaa", "ਪੱਕਾ"},
      {"pa", "pyaar", "ਪਯਾਰ"},          // no virama in Punjabi clusters
      {"pa", "maM", "ਮੰ"},              // tippi
      {"pa", "kaaM", "ਕਾਂ"},            // bindi
      {"pa", "kiM", "ਕਿੰ"},
      {"bn", "v", "ব"},
      {"bn", "w", "ব"},
      {"gu", "~r", "ર"},
      {"kn", "k\\x", "ಕx"},             // escape: no virama
      {"hi", "K", "K"},
      {"hi", "k1", "क1"},
      {"kn", "k1", "ಕ್1"},
      {"te", "k.", "క్."},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(PhoneticEngine, SignsInEveryLanguage) {
  struct Sign {
    const char* keys;
    char32_t offset;
  } signs[] = {{"H", 0x03}, {"~M", 0x01}, {"kH", 0x03}};
  for (std::string_view lang : kPhoneticLangs) {
    const char32_t b = engines::phoneticBase(lang);
    for (const Sign& s : signs) {
      std::u32string got = u32(compilePhonetic(u32(s.keys), lang));
      ASSERT_FALSE(got.empty()) << lang;
      EXPECT_EQ(unsigned(got.back()), unsigned(b + s.offset)) << lang << " " << s.keys;
    }
    EXPECT_EQ(compilePhonetic(u32("|"), lang), "।") << lang;  // the Devanagari danda everywhere
    EXPECT_EQ(compilePhonetic(u32("~"), lang), "~") << lang;
  }
}

TEST(PhoneticEngine, VowelsAndConsonantsByPosition) {
  // clang-format off
  Case cases[] = {
      {"hi", "a", "अ"},
      {"hi", "ka", "क"},
      {"hi", "kaa", "का"},
      {"hi", "kai", "कै"},                // ai is one vowel
      {"hi", "kaai", "काइ"},              // aa first, then an independent i
      {"hi", "kee", "की"},
      {"hi", "koo", "कू"},
      {"hi", "ke", "के"},
      {"hi", "kRu", "कृ"},
      {"hi", "kRRu", "कॄ"},
      {"hi", "RRu", "ॠ"},
      {"hi", "R", "ड़"},                  // north: R is a consonant
      {"hi", "Ra", "ड़"},
      {"gu", "R", "ઋ"},                   // Gujarati keeps the vowel R
      {"gu", "kR", "કૃ"},
      {"gu", "ke", "કે"},                 // but has the long e of the north
      {"kn", "kR", "ಕೃ"},
      {"kn", "Y", "ಐ"},
      {"kn", "kV", "ಕೌ"},
      {"kn", "ke", "ಕೆ"},
      {"kn", "kE", "ಕೇ"},
      {"te", "o", "ఒ"},
      {"hi", "chh", "छ"},                 // longer keys win over their prefixes
      {"hi", "ch", "च"},
      {"hi", "ksh", "क्ष"},
      {"hi", "x", "क्ष"},
      {"hi", "jn", "ज्ञ"},
      {"hi", "gy", "ज्ञ"},
      {"hi", "shh", "ष"},
      {"hi", "~r", "ऱ"},
      {"hi", "kka", "क्क"},
      {"hi", "kshya", "क्ष्य"},
      {"hi", "ng", "ङ"},
      {"kn", "ng", "ಂಗ್"},                // kn has no ng: n + g, nasal before a stop
      {"kn", "nja", "ಂಜ"},
      {"te", "nga", "ంగ"},
      {"hi", "aai", "आइ"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(PhoneticEngine, KannadaTeluguNasalBeforeStop) {
  // clang-format off
  Case cases[] = {
      {"kn", "kampa", "ಕಂಪ"},             // ma before a stop too
      {"kn", "kamba", "ಕಂಬ"},
      {"kn", "kanna", "ಕನ್ನ"},            // before a nasal: virama
      {"kn", "kanma", "ಕನ್ಮ"},            // 2E is not in 15-2D
      {"kn", "kanya", "ಕನ್ಯ"},            // ya is not a stop
      {"kn", "kansa", "ಕನ್ಸ"},
      {"kn", "kanNa", "ಕನ್ಣ"},            // 23 is one of the nasals
      {"kn", "kanBa", "ಕಂಭ"},             // 2D is the last stop
      {"kn", "kanxa", "ಕಂಕ್ಷ"},           // the first offset of ksh decides
      {"kn", "kangya", "ಕಂಜ್ಞ"},          // gy is ಜ್ಞ, whose first offset (ja) is a stop
      {"kn", "nka", "ಂಕ"},                // word-initial na may become anusvara
      {"kn", "knka", "ಕ್ನ್ಕ"},            // a na after a virama stays
      {"te", "kanDa", "కండ"},
      {"te", "pampa", "పంప"},
      {"hi", "kanDa", "कन्ड"},            // only kn and te
      {"ml", "kanDa", "കന്ഡ"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(PhoneticEngine, PunjabiAddakTippiAndVocalicR) {
  // clang-format off
  Case cases[] = {
      {"pa", "pakkaa", "ਪੱਕਾ"},
      {"pa", "sattaa", "ਸੱਤਾ"},
      {"pa", "kk", "\u0A71ਕ"},            // the addak goes in front of the letter it doubles
      {"pa", "kkk", "\u0A71\u0A71ਕ"},     // the algorithm as written: a third k adds a second addak
      {"pa", "kkha", "ਕਖ"},               // different letters: no addak, no virama
      {"pa", "avva", "ਅ\u0A71ਵ"},
      {"pa", "aSSa", "ਅ\u0A71\u0A36"},      // scriptFix output is what is compared
      {"pa", "ashSha", "ਅ\u0A71\u0A36"},    // sh (36) and Sh (37 -> 36) are the same letter
      {"pa", "aLLa", "ਅ\u0A71ਲ"},
      {"pa", "xx", "ਕ੍\u0A36ਕ੍\u0A36"},   // a multi-offset entry takes no addak
      {"pa", "RR", "ਰੀ"},                // vowel RR before the consonant R
      {"pa", "R", "ਡ਼"},
      {"pa", "Ru", "ਰਿ"},                // our choice: ri, rii for the vocalic r
      {"pa", "RRu", "ਰੀ"},
      {"pa", "kRu", "ਕ੍ਰਿ"},             // pairin ra after a consonant
      {"pa", "kRR", "ਕ੍ਰੀ"},
      {"pa", "kM", "ਕੰ"},                // open consonant: tippi
      {"pa", "kuM", "ਕੁੰ"},
      {"pa", "kuuM", "ਕੂਂ"},
      {"pa", "keM", "ਕੇਂ"},
      {"pa", "aM", "ਅਂ"},
      {"pa", "M", "ਂ"},                  // empty output: bindi
      {"pa", "kaaM", "ਕਾਂ"},
      {"pa", "~r", "ਰ"},
      {"pa", "kan", "ਕਨ"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(PhoneticEngine, NorthNuktaAndFixes) {
  // clang-format off
  Case cases[] = {
      {"hi", "f", "फ़"},
      {"mr", "z", "ज़"},
      {"ne", "q", "क़"},
      {"hi", "ph", "फ"},                  // ph is the plain aspirate
      {"hi", "fa", "फ़"},
      {"hi", "kfa", "क्फ़"},
      {"bn", "f", "ফ"},                   // nukta only in hi, mr, ne
      {"gu", "z", "જ"},
      {"hi", "Rha", "ढ़"},
      {"bn", "R", "ড়"},
      {"bn", "L", "ল"},                   // our choice: U+09B3 is unassigned
      {"bn", "kva", "ক্ব"},
      {"or", "v", "ୱ"},
      {"or", "~r", "ର"},
      {"pa", "La", "ਲ"},
      {"pa", "Sha", "\u0A36"},
      {"hi", "v", "व"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(PhoneticEngine, MalayalamEnds) {
  // clang-format off
  Case cases[] = {
      {"ml", "avan", "അവൻ"},
      {"ml", "kaN", "കൺ"},
      {"ml", "avar", "അവർ"},
      {"ml", "kal", "കൽ"},
      {"ml", "vaL", "വൾ"},
      {"ml", "maram", "മരം"},
      {"ml", "kak", "കക്"},               // no chillu: virama
      {"ml", "kn", "ക്ന്"},               // after a virama neither chillu nor anusvara
      {"ml", "km", "ക്മ്"},
      {"ml", "avan.", "അവൻ."},            // a non-letter closes the word too
      {"ml", "avan1a", "അവൻ1അ"},
      {"ml", "karmam", "കർമം"},
      {"ml", "arkkan", "അർക്കൻ"},
      {"ml", "aryan", "അര്യൻ"},           // no chillu before ya
      {"ml", "krma", "ക്ര്മ"},            // ra after a virama keeps its virama
      {"ml", "parvatham", "പർവതം"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(PhoneticEngine, MlEndAndMlRChillu) {
  // clang-format off
  struct Row { const char* in; const char* end; const char* rchillu; } rows[] = {
      {"", "", ""},
      {"ന", "ൻ", "ന"},
      {"ക്ന", "ക്ന്", "ക്ന"},
      {"മ", "ം", "മ"},
      {"ക്മ", "ക്മ്", "ക്മ"},
      {"ക", "ക്", "ക"},
      {"ര്ക", "ര്ക്", "ർക"},
      {"ര്യ", "ര്യ്", "ര്യ"},
      {"ക്ര്ക", "ക്ര്ക്", "ക്ര്ക"},
      {"ര്ര്ക", "ര്ര്ക്", "ർര്ക"},          // the second ര follows a virama in the original
      {"ര്", "ര്്", "ര്"},                  // no consonant after it
      {"ര്അ", "ര്അ്", "ര്അ"},
  };
  // clang-format on
  for (const Row& r : rows) {
    EXPECT_EQ(text::toUtf8(engines::mlEnd(u32(r.in))), r.end) << cps(r.in);
    EXPECT_EQ(text::toUtf8(engines::mlRChillu(u32(r.in))), r.rchillu) << cps(r.in);
  }
  EXPECT_EQ(unsigned(engines::mlChillu(0x0D33)), 0x0D7Eu);
  EXPECT_EQ(unsigned(engines::mlChillu(0x0D15)), 0u);
}

TEST(PhoneticEngine, EscapesAndCopiedCharacters) {
  // clang-format off
  Case cases[] = {
      {"kn", "\\k", "k"},
      {"kn", "k\\", "ಕ್\\"},              // a lone backslash is copied, closing the consonant
      {"hi", "k\\", "क\\"},
      {"kn", "\\\\", "\\"},
      {"kn", "k\\ka", "ಕkಅ"},
      {"ml", "kan\\a", "കനa"},            // escape does not close the word
      {"kn", "kಕ", "ಕ್ಕ"},                // non-ASCII is copied; the open consonant is closed
      {"kn", "\\ಕa", "ಕಅ"},
      {"hi", "2024", "2024"},             // digits are not converted
      {"hi", "k k", "क क"},
      {"kn", "k k", "ಕ್ ಕ್"},
      {"xx", "kan", "kan"},
      {"ta", "kan", "kan"},               // not this engine's language
      {"kn", "", ""},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

// Every key of every list, alone, after a consonant and before a vowel, gives assigned code points:
// a script without the letter gets a replacement, never an empty slot of its block.
TEST(PhoneticEngine, EveryKeyGivesAssignedLetters) {
  for (std::string_view lang : kPhoneticLangs) {
    std::vector<std::string> words;
    for (const auto& v : engines::phVowelsFor(lang)) {
      words.push_back(std::string(v.k));
      words.push_back("k" + std::string(v.k));
    }
    for (const auto& c : engines::phConsonantsFor(lang)) {
      words.push_back(std::string(c.k));
      words.push_back("k" + std::string(c.k) + "a");
      words.push_back(std::string(c.k) + std::string(c.k) + "M");
      words.push_back("n" + std::string(c.k));
      words.push_back("a" + std::string(c.k) + "M");
    }
    for (const std::string& w : words) {
      for (char32_t cp : u32(compilePhonetic(u32(w), lang))) {
        if (cp < 0x80) continue;
        EXPECT_NE(text::category(cp), "Cn") << lang << " " << w << " U+" << std::hex << unsigned(cp);
      }
    }
  }
}

// The engine matches keys through a first-character index; this is the documented algorithm with plain
// scans of the lists in order, and the two must agree on any input.
namespace {

bool keyAt(const std::u32string& s, std::size_t i, std::string_view k) {
  if (i + k.size() > s.size()) return false;
  for (std::size_t j = 0; j < k.size(); ++j)
    if (s[i + j] != char32_t(k[j])) return false;
  return true;
}

std::u32string referencePhonetic(const std::u32string& keys, std::string_view lang) {
  const char32_t B = engines::phoneticBase(lang), V = B + 0x4D;
  const auto vowels = engines::phVowelsFor(lang);
  const auto& cons = engines::phConsonantsFor(lang);
  const bool knTe = lang == "kn" || lang == "te", ml = lang == "ml", pa = lang == "pa";
  std::u32string out;
  bool afterCons = false;
  auto close = [&] {
    if (knTe) out.push_back(V);
    if (ml) out = engines::mlEnd(out);
  };
  std::size_t i = 0;
  while (i < keys.size()) {
    if (keys[i] == U'\\' && i + 1 < keys.size()) {
      out.push_back(keys[i + 1]);
      i += 2;
      afterCons = false;
      continue;
    }
    auto v = std::find_if(vowels.begin(), vowels.end(),
                          [&](const engines::phV& e) { return keyAt(keys, i, e.k); });
    if (v != vowels.end()) {
      std::u32string letter{engines::scriptFix(lang, B + v->ind)}, sign;
      if (v->mat) sign.push_back(B + v->mat);
      if (pa && v->k[0] == 'R') {  // the engine's documented choice for Gurmukhi's missing vocalic r
        letter = v->k == "Ru" ? U"ਰਿ" : U"ਰੀ";
        sign = v->k == "Ru" ? U"੍ਰਿ" : U"੍ਰੀ";
      }
      out += afterCons ? sign : letter;
      i += v->k.size();
      afterCons = false;
      continue;
    }
    auto c =
        std::find_if(cons.begin(), cons.end(), [&](const engines::phCons& e) { return keyAt(keys, i, e.k); });
    if (c != cons.end()) {
      i += c->k.size();
      const char32_t o = c->off[0];
      if (afterCons) {
        if (pa) {
          if (c->off.size() == 1 && engines::scriptFix(lang, B + o) == out.back()) {
            out.insert(out.end() - 1, 0x0A71);
            continue;
          }
        } else if (knTe && (out.back() == B + 0x28 || out.back() == B + 0x2E) &&
                   (out.size() < 2 || out[out.size() - 2] != V) && o >= 0x15 && o <= 0x2D && o != 0x19 &&
                   o != 0x1E && o != 0x23 && o != 0x28) {
          out.back() = B + 0x02;
        } else {
          out.push_back(V);
        }
      }
      for (char32_t x : c->off) out.push_back(x == 0x4D ? V : engines::scriptFix(lang, B + x));
      if ((lang == "hi" || lang == "mr" || lang == "ne") && (c->k == "f" || c->k == "z" || c->k == "q"))
        out.push_back(B + 0x3C);
      afterCons = true;
      continue;
    }
    const char32_t ch = keys[i];
    if (ch == U'~' && i + 1 < keys.size() && keys[i + 1] == U'M') {
      out.push_back(B + 0x01);
      ++i;
    } else if (ch == U'H') {
      out.push_back(B + 0x03);
    } else if (ch == U'M') {
      bool tippi = pa && !out.empty() &&
                   (afterCons || (out.back() >= 0x0A15 && out.back() <= 0x0A39) || out.back() == 0x0A3F ||
                    out.back() == 0x0A41);
      out.push_back(tippi ? 0x0A70 : B + 0x02);
    } else if (ch == U'|') {
      out.push_back(0x0964);
    } else {
      if (afterCons) close();
      out.push_back(ch);
    }
    ++i;
    afterCons = false;
  }
  if (afterCons) close();
  if (ml) out = engines::mlRChillu(out);
  return out;
}

}  // namespace

TEST(PhoneticEngine, IndexAgreesWithPlainScanOfTheLists) {
  const std::u32string alphabet = U"aAiIuUeEoOkKgGcCjJtTdDnNpPbBmMyYrRlLvVwsShHxqzf~|\\ 1.'ಕअ";
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<std::size_t> len(0, 12), pick(0, alphabet.size() - 1);
  for (std::string_view lang : kPhoneticLangs) {
    for (int n = 0; n < 3000; ++n) {
      std::u32string keys;
      for (std::size_t k = len(rng); k > 0; --k) keys.push_back(alphabet[pick(rng)]);
      std::string got = compilePhonetic(keys, lang), want = text::toUtf8(referencePhonetic(keys, lang));
      ASSERT_EQ(got, want) << lang << " " << text::toUtf8(keys) << ": " << cps(got) << " vs " << cps(want);
    }
  }
}

// Which engine compile() picks for language and engine setting.
class Dispatch : public ::testing::Test {
 protected:
  void TearDown() override { app::clearEngine(); }
};

TEST_F(Dispatch, EngineSettingAndLanguagePickTheEngine) {
  // clang-format off
  struct Row { const char* engine; const char* lang; const char* keys; const char* text; } rows[] = {
      {"phonetic", "kn", "kannaDa", "ಕನ್ನಡ"},   // phonetic kn never uses the layout (ಕನನಧ)
      {"mobile", "kn", "kannaDa", "ಕನ್ನಡ"},
      {"classic", "kn", "kannaDa", "ಕನನಧ"},
      {"", "kn", "kannaDa", "ಕನನಧ"},            // unset behaves as classic
      {"classic", "ne", "namaste", "नमस्ते"},  // Nepali has no layout: phonetic
      {"", "ne", "namaste", "नमस्ते"},
      {"classic", "ta", "gadA", "கதா"},         // Tamil layout table
      {"phonetic", "ta", "tamil", "தமில்"},     // Tamil engine
      {"mobile", "ta", "tamil", "தமில்"},
      {"classic", "ta", "kal", "கல"},           // the layout shows no pulli unless typed
      {"phonetic", "ta", "kal", "கல்"},
      {"classic", "ru", "privet", "привет"},
      {"phonetic", "ru", "privet", "привет"},
      {"mobile", "ru", "privet", "привет"},
      {"", "ru", "privet", "привет"},
      {"kgp", "hi", "kX", "क़"},                 // old name for classic
      {"keypad", "hi", "namaste", "नमस्ते"},     // old name for mobile
      {"phonetic", "fr", "e'", "é"},
      {"classic", "ur", "B", "بھ"},
  };
  // clang-format on
  for (const Row& r : rows) {
    app::clearEngine();
    if (*r.engine) {
      ASSERT_TRUE(app::storeEngine(r.engine)) << r.engine;
    }
    std::string got = engines::compile(u32(r.keys), r.lang, app::currentEngine());
    EXPECT_EQ(got, r.text) << r.engine << " " << r.lang << " " << r.keys << ": " << cps(got);
  }
}

TEST_F(Dispatch, MobileEqualsPhoneticForIndicLanguages) {
  const char* words[] = {"namaste", "kannaDa", "pakkaa", "malayaaLam", "fal", "Rh", "kan", "k\\x", "tamil"};
  for (std::string_view lang : {"hi", "kn", "pa", "ml", "ta"}) {
    for (const char* w : words) {
      std::string phonetic = engines::compile(u32(w), lang, "phonetic");
      EXPECT_EQ(engines::compile(u32(w), lang, "mobile"), phonetic) << lang << " " << w;
    }
  }
}

TEST_F(Dispatch, LanguagesNoEngineServesAreUnchanged) {
  for (const char* engine : {"classic", "phonetic", "mobile"}) {
    for (const char* lang : {"en", "", "xx", "KN"}) {
      for (const char* keys : {"kannaDa", "", "a\\b", "ಕa"})
        EXPECT_EQ(engines::compile(u32(keys), lang, engine), keys) << engine << " " << lang << " " << keys;
    }
  }
}

// The key handler and the server's request handlers call compile at the same time.
TEST_F(Dispatch, ConcurrentCallsAgree) {
  const char* words[] = {"namaskaara", "malayaaLam", "pakkaa", "vanakkam", "Shchuka", "l'e'cole", "salam"};
  const char* langs[] = {"kn", "ml", "pa", "ta", "ru", "fr", "ur", "hi", "bn", "el"};
  std::vector<std::string> want;
  for (const char* l : langs)
    for (const char* w : words) want.push_back(engines::compile(u32(w), l, "phonetic"));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        std::size_t i = 0;
        for (const char* l : langs)
          for (const char* w : words) mismatches[t] += engines::compile(u32(w), l, "phonetic") != want[i++];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}
