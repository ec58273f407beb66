#include <gtest/gtest.h>

#include <set>

#include "base/catalog.h"
#include "base/u16.h"

using namespace catalog;

TEST(Catalog, OrderNamesAndGlyphs) {
  const char* expected[] = {"kn", "hi", "mr", "ta", "te", "ml", "bn", "gu", "pa", "or",
                            "ne", "ur", "ru", "uk", "el", "pt", "fr", "es", "de", "it"};
  ASSERT_EQ(kLangOrder.size(), std::size(expected));
  for (std::size_t i = 0; i < kLangOrder.size(); ++i) {
    EXPECT_EQ(kLangOrder[i], expected[i]);
    // Every name is "English · endonym" and every language has a one-code-point glyph.
    std::string_view name = langName(kLangOrder[i]);
    EXPECT_NE(name.find(" · "), std::string_view::npos) << kLangOrder[i];
    EXPECT_FALSE(switchGlyph(kLangOrder[i]).empty()) << kLangOrder[i];
  }
  EXPECT_EQ(langName("kn"), "Kannada · ಕನ್ನಡ");
  EXPECT_EQ(langName("or"), "Odia · ଓଡ଼ିଆ");
  EXPECT_EQ(englishName("or"), "Odia");
  EXPECT_EQ(englishName("uk"), "Ukrainian");
  EXPECT_EQ(switchGlyph("uk"), "Ї");
  EXPECT_EQ(switchGlyph("ur"), "ا");
  EXPECT_FALSE(known("en"));
  EXPECT_FALSE(known(""));
  EXPECT_FALSE(known("KN"));
  EXPECT_EQ(langName("xx"), "");
}

TEST(Catalog, LanguageSets) {
  // clang-format off
  struct Case { const char* code; bool indic, locale, accent, other, kn, dev; } cases[] = {
      {"kn", true, true, false, false, true, false},
      {"ne", true, false, false, false, false, true},  // Nepali is not taken from the locale
      {"hi", true, true, false, false, false, true},
      {"ta", true, true, false, false, false, false},
      {"or", true, true, false, false, false, false},
      {"ur", false, false, false, true, false, false},
      {"el", false, false, false, true, false, false},
      {"de", false, false, true, false, false, false},
      {"en", false, false, false, false, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(isIndic(c.code), c.indic) << c.code;
    EXPECT_EQ(isLocaleLang(c.code), c.locale) << c.code;
    EXPECT_EQ(isAccent(c.code), c.accent) << c.code;
    EXPECT_EQ(isOtherAlphabet(c.code), c.other) << c.code;
    EXPECT_EQ(hasLegacyKn(c.code), c.kn) << c.code;
    EXPECT_EQ(hasLegacyDev(c.code), c.dev) << c.code;
  }
  int indic = 0, locale = 0;
  for (auto code : kLangOrder) indic += isIndic(code), locale += isLocaleLang(code);
  EXPECT_EQ(indic, 11);
  EXPECT_EQ(locale, 10);
}

TEST(Catalog, EngineNames) {
  ASSERT_EQ(engineNames.size(), 3u);
  EXPECT_EQ(engineNames[0].value, "phonetic");
  EXPECT_EQ(engineNames[0].label, "Phonetic (type as it sounds)");
  EXPECT_EQ(engineNames[1].label, "Classic layout");
  EXPECT_EQ(engineNames[2].label, "Mobile typing (like a phone)");
  // clang-format off
  struct Case { const char* in; const char* out; } cases[] = {
      {"kgp", "classic"}, {"keypad", "mobile"}, {"phonetic", "phonetic"}, {"mobile", "mobile"},
      {"Phonetic", ""}, {"", ""}, {"classic ", ""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(normalizeEngine(c.in), c.out) << c.in;
}

TEST(Catalog, CountryTable) {
  // clang-format off
  struct Case { const char* country; const char* lang; } cases[] = {
      {"NP", "ne"}, {"LK", "si"}, {"BD", "bn"}, {"PK", "ur"}, {"BR", "pt"}, {"CH", "de"},
      {"IQ", "ar"}, {"KZ", "ru"}, {"US", "en"}, {"IN", ""}, {"np", ""}, {"RS", ""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(countryLang(c.country), c.lang) << c.country;
}

TEST(DefaultLang, LocaleThenCountry) {
  // clang-format off
  struct Case { const char* locale; const char* country; const char* lang; } cases[] = {
      {"kn-IN", "IN", "kn"},
      {"hi-IN", "", "hi"},
      {"KN-in", "", "kn"},           // the language part is lower-cased
      {"ne-NP", "NP", "ne"},         // ne is not a locale language: the country decides
      {"en-IN", "IN", "kn"},
      {"en-IN", "", "kn"},           // country from the locale's last part
      {"ta-LK", "LK", "ta"},         // the locale language wins over the country
      {"en-US", "", "en"},
      {"sr-Latn-RS", "", ""},        // RS is not in the table
      {"en-GB", "IN", "kn"},         // a reported country beats the locale's region
      {"fr", "", ""},                // no region, no country: nothing known
      {"", "DE", "de"},
      {"", "", ""},
      {"zh-Hans-cn", "", "zh"},      // region upper-cased before the look-up
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(defaultLangFor(c.locale, c.country), c.lang) << c.locale << " / " << c.country;
}

TEST(U16, ConversionAndFixedFields) {
  auto p = text::u16("ಕನ್ನಡ");
  ASSERT_TRUE(p);
  EXPECT_EQ(std::u16string(p.get()), u"ಕನ್ನಡ");
  EXPECT_EQ(text::u16(std::string("a\0b", 3)), nullptr);
  EXPECT_EQ(std::u16string(text::u16("😀x").get()), u"😀x");  // surrogate pair

  char16_t field[4];
  text::copyU16(field, "abcdef");
  EXPECT_EQ(std::u16string(field), u"abc");
  text::copyU16(field, "ab");
  EXPECT_EQ(std::u16string(field), u"ab");
  text::copyU16(field, "ab😀");  // the pair does not fit: it is not split
  EXPECT_EQ(std::u16string(field), u"ab");
}
