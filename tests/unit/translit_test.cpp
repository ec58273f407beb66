#include <gtest/gtest.h>

#include <set>

#include "base/catalog.h"
#include "engines/engines.h"
#include "test_util.h"

using engines::compileOther;

namespace {

using Case = LangCase;
#define EXPECT_CASES(cases) expectLangCases(compileOther, cases)

}  // namespace

TEST(Transliteration, WordsAsUsersTypeThem) {
  // clang-format off
  Case cases[] = {
      {"ru", "privet", "привет"},
      {"ru", "Shchuka", "Щука"},
      {"ru", "SHCH", "Щ"},
      {"ru", "e'", "э"},
      {"ru", "''", "ъ"},
      {"ru", "'", "ь"},
      {"ru", "#", "ъ"},
      {"ru", "q", "я"},
      {"uk", "yizhak", "їжак"},
      {"uk", "g'", "ґ"},
      {"uk", "i", "і"},
      {"uk", "y", "и"},
      {"el", "logos", "λογος"},
      {"el", "s", "ς"},
      {"el", "sa", "σα"},
      {"el", "S", "Σ"},
      {"el", "q", ";"},
      {"el", "\\a", "a"},
      {"ru", "\\a", "a"},
      {"uk", "\\a", "a"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(Transliteration, LongestKeysAndCapitals) {
  // clang-format off
  Case cases[] = {
      {"ru", "sch", "щ"},
      {"ru", "shc", "шц"},
      {"ru", "Sh", "Ш"},
      {"ru", "SH", "Ш"},              // the whole key matches lower-cased
      {"ru", "sH", "ш"},              // only the first character decides the case
      {"ru", "Ya", "Я"},
      {"ru", "Yo", "Ё"},
      {"ru", "E'", "Э"},
      {"ru", "Eh", "Э"},
      {"ru", "Moskva", "Москва"},
      {"ru", "jozh", "ёж"},
      {"ru", "y", "ы"},
      {"ru", "x", "х"},
      {"ru", "'''", "ъь"},
      {"uk", "Yi", "Ї"},
      {"uk", "YE", "Є"},
      {"uk", "G'", "Ґ"},
      {"uk", "I", "І"},
      {"uk", "shch", "щ"},
      {"uk", "sch", "сч"},            // Ukrainian has no sch key
      {"uk", "q", "q"},               // no q either
      {"uk", "h", "г"},
      {"uk", "Kyiv", "Кїв"},          // yi is one key
      {"el", "Theos", "Θεος"},
      {"el", "psomi", "ψομι"},
      {"el", "Psi", "Ψι"},
      {"el", "ks", "ξ"},
      {"el", "x", "ξ"},
      {"el", "j", "j"},               // no Greek j
      {"el", "Q", ";"},
      {"el", "ch", "χ"},
      {"ru", "\\Sh", "Sх"},           // the escape takes one character only
      {"ru", "a\\", "а\\"},           // a lone backslash is copied
      {"ru", "привет", "привет"},     // non-ASCII is copied
      {"ru", "\u212A", "\u212A"},     // the Kelvin sign is not folded to k
      {"ru", "1-2", "1-2"},
      {"ru", "", ""},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(Transliteration, GreekFinalSigma) {
  // clang-format off
  Case cases[] = {
      {"el", "s", "ς"},
      {"el", "logos", "λογος"},
      {"el", "logos ", "λογος "},     // a space after s: final
      {"el", "s.", "ς."},
      {"el", "s1", "ς1"},
      {"el", "sa", "σα"},
      {"el", "s'", "σ'"},             // an apostrophe keeps the medial form
      {"el", "ss", "σς"},
      {"el", "sS", "σΣ"},
      {"el", "S", "Σ"},               // capitals have no final form
      {"el", "Sa", "Σα"},
      {"el", "ps", "ψ"},              // ps and ks are their own letters
      {"el", "s\\a", "ςa"},           // the backslash is not a letter
      {"el", "sλ", "ςλ"},             // only ASCII letters count
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(Transliteration, LowerCaseLettersAllTransliterate) {
  // Every lower-case ASCII letter has a pair, except those a list leaves out.
  struct Row {
    const char* lang;
    const char* untouched;
  } rows[] = {{"ru", ""}, {"uk", "q"}, {"el", "j"}};
  for (const Row& r : rows) {
    for (char c = 'a'; c <= 'z'; ++c) {
      std::string key(1, c);
      std::string got = compileOther(u32(key), r.lang);
      bool copied = std::string_view(r.untouched).find(c) != std::string_view::npos;
      EXPECT_EQ(got == key, copied) << r.lang << " " << key << " -> " << got;
    }
  }
}

TEST(Urdu, KeyMap) {
  // clang-format off
  Case cases[] = {
      {"ur", "salam", "سالام"},       // every a is ا, so the short vowel is written too
      {"ur", "B", "بھ"},              // two code points
      {"ur", "[", "\u064F"},
      {"ur", "]", "\u0652"},
      {"ur", "h", "\u06C1"},
      {"ur", "o", "\u06C1"},
      {"ur", "i", "\u06CC"},
      {"ur", "k", "\u06A9"},
      {"ur", "y", "\u06D2"},
      {"ur", "N", "\u06BA"},
      {"ur", "F", "\u06BA"},
      {"ur", "H", "\u06BE"},
      {"ur", "A", "آ"},
      {"ur", "pakistan", "پاکیستان"},
      {"ur", "\\a", "\\ا"},           // no escape in Urdu
      {"ur", "E", "E"},               // unmapped capitals are copied
      {"ur", "1?", "1?"},
      {"ur", "", ""},
  };
  // clang-format on
  EXPECT_CASES(cases);
  // 43 keys give Urdu; nothing else among the printable ASCII characters does.
  int mapped = 0;
  for (char32_t c = 0x20; c < 0x7F; ++c)
    mapped += compileOther(std::u32string(1, c), "ur") != text::toUtf8(std::u32string(1, c));
  EXPECT_EQ(mapped, 43);
}

TEST(Accents, WordsAsUsersTypeThem) {
  // clang-format off
  Case cases[] = {
      {"pt", "'a", "á"},
      {"pt", "~a", "ã"},
      {"pt", ",c", "ç"},
      {"pt", "^o", "ô"},
      {"pt", "\"a", "\"a"},           // ä is not Portuguese
      {"es", "~n", "ñ"},
      {"es", "'e", "é"},
      {"de", "\"a", "ä"},
      {"de", "'a", "'a"},
      {"fr", "e'", "é"},
      {"fr", "e`", "è"},
      {"fr", "'e", "'e"},             // the apostrophe never leads in French
      {"fr", "^e", "ê"},
      {"fr", "l'a", "l'a"},
      {"it", "perche'", "perché"},
      {"it", "a`", "à"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(Accents, MarksAndLetters) {
  // clang-format off
  Case cases[] = {
      {"pt", "'", "'"},               // a mark at the end shows as typed
      {"pt", "a'", "a'"},             // Portuguese marks lead only
      {"pt", "n~ao", "não"},
      {"pt", "na~o", "naõ"},           // the mark goes before its letter
      {"pt", "'A", "Á"},
      {"pt", ",C", "Ç"},
      {"pt", "~n", "~n"},             // ñ is not Portuguese
      {"pt", "''a", "'á"},            // the first mark has no letter after it
      {"pt", "'1", "'1"},
      {"pt", "'á", "'á"},             // only ASCII letters compose
      {"pt", "'x", "'x"},             // no composition at all
      {"es", "'u", "ú"},
      {"es", "\"u", "ü"},
      {"es", "`a", "`a"},
      {"es", "~N", "Ñ"},
      {"es", "\"y", "\"y"},
      {"de", "\"O", "Ö"},
      {"de", "\"u", "ü"},
      {"de", "^a", "^a"},
      {"de", "u\"", "u\""},           // German marks lead only
      {"de", ",c", ",c"},
      {"fr", "c,", "c,"},             // the comma is a leading mark only
      {"fr", ",c", "ç"},
      {"fr", "\"i", "ï"},
      {"fr", "i\"", "ï"},
      {"fr", "y\"", "ÿ"},
      {"fr", "Y\"", "Ÿ"},
      {"fr", "E'", "É"},
      {"fr", "a'", "a'"},             // á is not French; the apostrophe stays
      {"fr", "`a", "à"},
      {"fr", "l'e'cole", "l'école"},
      {"fr", "e^", "ê"},
      {"fr", "~n", "~n"},
      {"fr", "e''", "é'"},
      {"fr", "'e'", "'é"},
      {"it", "e'", "é"},
      {"it", "e`", "è"},
      {"it", "E`", "È"},
      {"it", "o'", "o'"},             // ó is not Italian
      {"it", "c'e`", "c'è"},
      {"it", "u^", "u^"},
      {"it", "`u", "ù"},
      {"pt", "", ""},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

// Each language composes exactly the letters of its list that the compose table can make.
TEST(Accents, ReachableLettersPerLanguage) {
  // clang-format off
  struct Row { const char* lang; const char* reachable; } rows[] = {
      {"pt", "áàâãéêíóôõúüçÁÀÂÃÉÊÍÓÔÕÚÜÇ"},
      {"fr", "àâçéèêëîïôùûüÿÀÂÇÉÈÊËÎÏÔÙÛÜŸ"},  // not æ œ
      {"es", "áéíóúüñÁÉÍÓÚÜÑ"},                 // not ¿ ¡
      {"de", "äöüÄÖÜ"},                         // not ß
      {"it", "àèéìòùÀÈÉÌÒÙ"},
  };
  // clang-format on
  const std::u32string marks = U"'`^~\",";
  for (const Row& r : rows) {
    std::set<char32_t> got;
    for (char32_t m : marks) {
      for (char32_t l = 0x21; l < 0x7F; ++l) {
        for (std::u32string keys : {std::u32string{m, l}, std::u32string{l, m}}) {
          std::u32string out = u32(compileOther(keys, r.lang));
          if (out != keys) {
            ASSERT_EQ(out.size(), 1u) << r.lang << " " << text::toUtf8(keys);
            got.insert(out[0]);
          }
        }
      }
    }
    std::u32string want = u32(r.reachable);
    EXPECT_EQ(got, std::set<char32_t>(want.begin(), want.end())) << r.lang;
    EXPECT_TRUE(catalog::isAccent(r.lang)) << r.lang;
  }
}

TEST(OtherEngines, LanguagesWithoutAnEngineAreUnchanged) {
  for (const char* lang : {"en", "", "kn", "ta", "xx", "RU"})
    for (const char* keys : {"privet", "'a", "e'", "\\a", "s"})
      EXPECT_EQ(compileOther(u32(keys), lang), keys) << lang << " " << keys;
}
