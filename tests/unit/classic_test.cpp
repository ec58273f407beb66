#include <gtest/gtest.h>

#include "base/unicode.h"
#include "assets/assets.h"
#include "engines/engines.h"
#include "test_util.h"

using engines::compileTable;

TEST(Layouts, EmbeddedDocumentParsesIntoTenTables) {
  ASSERT_EQ(engines::initLayouts(), "");
  const auto& all = engines::layouts();
  // clang-format off
  struct Size { const char* lang; std::size_t cons, vow, variants; char32_t block; } sizes[] = {
      {"kn", 34, 13, 14, 0x0C80}, {"te", 34, 13, 4, 0x0C00}, {"ta", 34, 12, 4, 0x0B80},
      {"ml", 34, 13, 5, 0x0D00},  {"hi", 34, 13, 8, 0x0900}, {"mr", 34, 13, 8, 0x0900},
      {"bn", 33, 13, 2, 0x0980},  {"gu", 34, 13, 6, 0x0A80}, {"pa", 34, 12, 1, 0x0A00},
      {"or", 34, 13, 2, 0x0B00},
  };
  // clang-format on
  EXPECT_EQ(all.size(), std::size(sizes));
  for (const Size& s : sizes) {
    auto it = all.find(s.lang);
    ASSERT_NE(it, all.end()) << s.lang;
    const engines::table& t = it->second;
    EXPECT_EQ(t.cons.size(), s.cons) << s.lang;
    EXPECT_EQ(t.vow.size(), s.vow) << s.lang;
    EXPECT_EQ(t.variants.size(), s.variants) << s.lang;
    EXPECT_EQ(t.cStart, s.block + 0x15) << s.lang;
    EXPECT_EQ(t.cEnd, s.block + 0x39) << s.lang;
    EXPECT_EQ(t.vStart, s.block + 0x3E) << s.lang;
    EXPECT_EQ(t.vEnd, s.block + 0x4C) << s.lang;
    EXPECT_EQ(t.zero, s.block + 0x66) << s.lang;
    EXPECT_EQ(t.virCp, s.block + 0x4D) << s.lang;
    EXPECT_EQ(t.vow.at("a")[1], "") << s.lang;
    // Every letter in the table is one assigned letter or mark of the script's block.
    for (const auto& [k, v] : t.cons) {
      std::u32string c = u32(v);
      ASSERT_EQ(c.size(), 1u) << s.lang << " " << k;
      EXPECT_TRUE(c[0] >= s.block && c[0] < s.block + 0x80 && text::isLM(c[0])) << s.lang << " " << k;
    }
  }
  EXPECT_EQ(all.count("ne"), 0u);
  EXPECT_EQ(all.at("ta").nukta, "");
  EXPECT_EQ(all.at("ta").anusvara, "");
  EXPECT_EQ(all.at("hi").danda, "।");
  EXPECT_EQ(all.at("gu").danda, "");
}

TEST(Layouts, BadDocumentsAreRejectedWithAReason) {
  engines::layoutMap m;
  std::string err;
  EXPECT_FALSE(engines::parseLayouts("{\"kn\": ", m, err));
  EXPECT_NE(err.find("layouts.json"), std::string::npos);
  err.clear();
  EXPECT_FALSE(engines::parseLayouts("[]", m, err));
  EXPECT_FALSE(err.empty());
  err.clear();
  // A table without its virama cannot type conjuncts.
  std::string doc(assets::find("layouts.json"));
  std::string broken = doc;
  broken.replace(broken.find("\"vir\": \"್\""), std::string("\"vir\": \"್\"").size(), "\"vir\": \"\"");
  EXPECT_FALSE(engines::parseLayouts(broken, m, err));
  EXPECT_NE(err.find("kn"), std::string::npos) << err;
}

TEST(ClassicEngine, TypedKeysGiveText) {
  // clang-format off
  struct Case { const char* lang; const char* keys; const char* text; } cases[] = {
      {"kn", "kannaDa", "ಕನನಧ"},
      {"kn", "knfnwa", "ಕನ್ನಡ"},           // n f n: explicit virama makes the conjunct
      {"kn", "ka", "ಕ"},
      {"kn", "k", "ಕ"},
      {"kn", "ki", "ಕಿ"},
      {"kn", "kai", "ಕಇ"},                 // a closes the consonant, i is independent
      {"kn", "kff", "ಕ್\u200C"},            // a second virama key adds ZWNJ
      {"kn", "af", "ಅ್"},
      {"kn", "Af", "ಆ್"},
      {"kn", "if", "ಇ"},
      {"kn", "f", ""},
      {"kn", "rF", "ರ್\u200D"},             // eyelash ra
      {"kn", "kfxiF", "ರ್ಕ್ಷಿ"},             // repha moves in front of the cluster
      {"kn", "F", ""},
      {"kn", "aF", "ಅ"},                   // no cluster before: nothing
      {"kn", "kaF", "ರ್ಕ"},
      {"kn", "nfX", "\u0CDD"},             // nakaara pollu
      {"kn", "rX", "ಱ"},
      {"kn", "rXX", "ರ"},
      {"kn", "RXXX", "ೡ"},                 // chains walk on
      {"kn", "MX", "ಁ"},
      {"kn", "kX", "ಕ಼"},                  // no variant: nukta
      {"kn", "kXi", "ಕ಼ಿ"},                // the nukta keeps the consonant open
      {"kn", "2024", "೨೦೨೪"},
      {"kn", "k\\f", "ಕf"},
      {"kn", "k\\", "ಕ\\"},
      {"kn", "\\\\", "\\"},
      {"kn", "kH", "ಕಃ"},
      {"kn", "kM", "ಕಂ"},
      {"kn", "k|", "ಕ|"},                  // Kannada has no danda
      {"kn", "k.a", "ಕ.ಅ"},
      {"kn", "ಕa", "ಕಅ"},                  // non-ASCII keys are copied
      {"hi", "kX", "क़"},
      {"hi", "kXA", "क़ा"},
      {"hi", "ke", "के"},                   // north: e is long
      {"hi", "k|", "क।"},
      {"hi", "oX", "ऑ"},
      {"hi", "koX", "कॉ"},
      {"ml", "NfX", "ൺ"},
      {"ml", "kNfX", "കൺ"},
      {"ml", "ke", "കെ"},
      {"ta", "kM|", "கM|"},                // Tamil has neither anusvara nor danda
      {"ta", "kH", "கஃ"},
      {"ta", "gadA", "கதா"},
      {"ta", "gadaa", "கதஅ"},               // the second a is independent
      {"ta", "kX", "க"},                   // no variant and no nukta: X adds nothing
      {"ta", "nX", "ன"},
      {"bn", "L", "ল"},
      {"bn", "v", "v"},
      {"pa", "x", "\u0A36"},
      {"pa", "R", "R"},
      {"gu", "kfS", "ક્શ"},
      {"or", "sX", "ଽ"},
      {"te", "ramuwu", "రముడు"},
      {"te", "ramuDu", "రముధు"},
      {"xx", "kan", "kan"},                // no table: keys unchanged
      {"ne", "kan", "kan"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string got = compileTable(u32(c.keys), c.lang);
    EXPECT_EQ(got, c.text) << c.lang << " " << c.keys << ": " << cps(got) << " vs " << cps(c.text);
  }
}

TEST(ClassicEngine, ClusterSuffix) {
  const engines::table& kn = engines::layouts().at("kn");
  // clang-format off
  struct Case { const char* out; std::size_t n; } cases[] = {
      {"", 0}, {"ಕ", 1}, {"ಕಿ", 2}, {"ಕ್ಷಿ", 4}, {"ಅಕ್ಷ", 3}, {"ಅ", 0}, {"ಿ", 0}, {"ಕ್", 0},
      {"ಸ್ತ್ರೀ", 6},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(kn.clusterSuffix(u32(c.out)), c.n) << cps(c.out);
}

TEST(Unicode, LettersAndMarks) {
  // clang-format off
  struct Case { char32_t cp; bool lm; const char* cat; } cases[] = {
      {U'a', true, "Ll"}, {U'Z', true, "Lu"}, {0x0C95, true, "Lo"}, {0x0CCD, true, "Mn"},
      {0x0CBE, true, "Mc"}, {U'1', false, "Nd"}, {0x0CE6, false, "Nd"}, {0x200C, false, "Cf"},
      {U' ', false, "Zs"}, {0x0964, false, "Po"}, {0x20000, true, "Lo"}, {0x0378, false, "Cn"},
      {0x10FFFF, false, "Cn"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(text::isLM(c.cp), c.lm) << std::hex << unsigned(c.cp);
    EXPECT_EQ(text::category(c.cp), c.cat) << std::hex << unsigned(c.cp);
  }
}
