#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "assets/assets.h"
#include "legacy/kannada.h"
#include "legacy/kannada_tables.h"
#include "test_util.h"

using legacy::FromLegacyKn;
using legacy::ToLegacyKn;
namespace kn = legacy::kn;

namespace {

std::vector<std::string> readWordList() {
  std::filesystem::path p = std::filesystem::path(QOLU_WORDLISTS_DIR) / "kn.txt";
  std::vector<std::string> words;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) words.push_back(line);
  return words;
}

#define REQUIRE_WORD_LIST(words)                      \
  ASSERT_FALSE((words).empty()) << QOLU_WORDLISTS_DIR \
      "/kn.txt is missing or empty: run "             \
      "scripts/wordlists.sh " QOLU_WORDLISTS_DIR

bool isCons(char32_t c) { return (c >= 0x0C95 && c <= 0x0CB9) || c == 0x0CDE; }
bool isZw(char32_t c) { return c == 0x200C || c == 0x200D; }
bool isSignOrVirama(char32_t c) { return (c >= 0x0CBE && c <= 0x0CCD) || c == 0x0CE2 || c == 0x0CE3; }
bool isTail(char32_t c) { return c == U'ಂ' || c == U'ಃ'; }
bool isVowel(char32_t c) {
  return std::u32string_view(U"ಅಆಇಈಉಊಋಎಏಐಒಓಔ").find(c) != std::u32string_view::npos;
}

// The first consonant of the syllable whose last consonant is at i: back over the cluster's
// virama links, then past a leading repha.
char32_t syllableBase(const std::u32string& w, std::size_t i) {
  std::size_t pos = i;
  for (;;) {
    if (pos >= 2 && w[pos - 1] == U'್' && isCons(w[pos - 2]))
      pos -= 2;
    else if (pos >= 3 && isZw(w[pos - 1]) && w[pos - 2] == U'್' && isCons(w[pos - 3]))
      pos -= 3;
    else
      break;
  }
  if (w[pos] == U'ರ' && pos + 2 <= i && w[pos + 1] == U'್' && isCons(w[pos + 2])) return w[pos + 2];
  return w[pos];
}

// What a word is documented to lose on its way to the legacy encoding and back.
std::string expectedBack(std::string_view word) {
  std::u32string w = u32(word);
  std::u32string out;
  bool open = false;                            // the decoder would still be building a syllable here
  std::size_t openTail = std::u32string::npos;  // index in out of that syllable's tail
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    char32_t prev = i ? w[i - 1] : 0;
    // Joiners write nothing, so they are invisible to the decoder.
    if (isZw(c)) continue;
    if (isTail(c)) {
      // A second ಂ or ಃ after a syllable replaces the tail it already has.
      if (open && openTail != std::u32string::npos) out.erase(openTail, 1);
      if (open) openTail = out.size();
      out.push_back(c);
      continue;
    }
    openTail = std::u32string::npos;
    if (isSignOrVirama(c)) {
      bool inSlot = isCons(prev);
      open = inSlot;
      // ೄ, ೢ, ೣ and unassigned signs have no glyph row: dropped from a syllable.
      if (inSlot && (c == 0x0CC4 || c == 0x0CC5 || c == 0x0CC9 || c == 0x0CE2 || c == 0x0CE3)) continue;
      // The i-sign glyph of ಙ and ಞ is their bare glyph, which reads back as the bare letter.
      if (inSlot && c == U'ಿ') {
        char32_t base = syllableBase(w, i - 1);
        if (base == U'ಙ' || base == U'ಞ') continue;
      }
      out.push_back(c);
      continue;
    }
    open = isCons(c) || isVowel(c);
    // ಱ and ೞ are drawn, and so read back, as ರ and ಳ.
    if (c == U'ಱ') c = U'ರ';
    if (c == U'ೞ') c = U'ಳ';
    // Kannada digits are written as ASCII digits.
    if (c >= U'೦' && c <= U'೯') c = U'0' + (c - U'೦');
    out.push_back(c);
  }
  return text::toUtf8(out);
}

}  // namespace

TEST(KannadaLegacyTables, GlyphRowsFollowTheBaseFullAndISignPattern) {
  ASSERT_EQ(kn::initLegacyKn(), "");
  // clang-format off
  struct Shapes { const char* cons; const char* b; const char* f; const char* i; } shapes[] = {
      {"ಕ", "P", "PÀ", "Q"},   {"ಖ", "S", "R", "T"},      {"ಗ", "U", "UÀ", "V"},     {"ಘ", "W", "WÀ", "X"},
      {"ಙ", "Y", "Y", "Y"},    {"ಚ", "Z", "ZÀ", "a"},     {"ಛ", "b", "bÀ", "c"},     {"ಜ", "e", "d", "f"},
      {"ಝ", "gÀhi", "gÀhÄ", "jhÄ"}, {"ಞ", "k", "k", "k"}, {"ಟ", "m", "l", "n"},      {"ಠ", "o", "oÀ", "p"},
      {"ಡ", "q", "qÀ", "r"},   {"ಢ", "qs", "qsÀ", "rü"},  {"ಣ", "u", "t", "tÂ"},     {"ತ", "v", "vÀ", "w"},
      {"ಥ", "x", "xÀ", "y"},   {"ದ", "z", "zÀ", "¢"},     {"ಧ", "zs", "zsÀ", "¢ü"},  {"ನ", "£", "£À", "¤"},
      {"ಪ", "¥", "¥À", "¦"},   {"ಫ", "¥s", "¥sÀ", "¦ü"},  {"ಬ", "¨", "§", "©"},      {"ಭ", "¨s", "¨sÀ", "©ü"},
      {"ಮ", "ªÀi", "ªÀÄ", "«Ä"}, {"ಯ", "AiÀi", "AiÀÄ", "¬Ä"}, {"ರ", "g", "gÀ", "j"},  {"ಲ", "¯", "®", "°"},
      {"ವ", "ª", "ªÀ", "«"},   {"ಶ", "±", "±À", "²"},     {"ಷ", "µ", "µÀ", "¶"},     {"ಸ", "¸", "¸À", "¹"},
      {"ಹ", "º", "ºÀ", "»"},   {"ಳ", "¼", "¼À", "½"},
  };
  // clang-format on
  // clang-format off
  struct Exception { const char* cons; int row; const char* glyph; } exceptions[] = {
      {"ಝ", 8, "gÉhÄ"},  {"ಝ", 9, "gÉhÄÃ"},  {"ಝ", 10, "gÉhÄÊ"},  {"ಝ", 11, "gÉhÆ"},  {"ಝ", 12, "gÉhÆÃ"},
      {"ಮ", 8, "ªÉÄ"},   {"ಮ", 9, "ªÉÄÃ"},   {"ಮ", 10, "ªÉÄÊ"},   {"ಮ", 11, "ªÉÆ"},   {"ಮ", 12, "ªÉÆÃ"},
      {"ಯ", 8, "AiÉÄ"},  {"ಯ", 9, "AiÉÄÃ"},  {"ಯ", 10, "AiÉÄÊ"},  {"ಯ", 11, "AiÉÆ"},  {"ಯ", 12, "AiÉÆÃ"},
      {"ವ", 5, "ªÀÅ"},   {"ವ", 6, "ªÀÇ"},    {"ವ", 11, "ªÉÇ"},    {"ವ", 12, "ªÉÇÃ"},
  };
  // clang-format on
  const kn::knTables& t = kn::tables();
  ASSERT_EQ(t.knGlyphs.size(), std::size(shapes));
  for (const Shapes& s : shapes) {
    std::string b = s.b, f = s.f, i = s.i;
    std::string want[kn::kRows] = {b + "ï",   f,       b + "Á", i,        i + "Ã",  f + "Ä",
                                   f + "Æ",   f + "È", b + "É", b + "ÉÃ", b + "ÉÊ", b + "ÉÆ",
                                   b + "ÉÆÃ", b + "Ë", f + "A", f + "B"};
    for (const Exception& e : exceptions)
      if (std::string(e.cons) == s.cons) want[e.row] = e.glyph;
    const kn::glyphRow* row = t.rowOf(u32(s.cons)[0]);
    ASSERT_NE(row, nullptr) << s.cons;
    for (std::size_t r = 0; r < kn::kRows; ++r) EXPECT_EQ((*row)[r], want[r]) << s.cons << " row " << r;
  }
}

TEST(KannadaLegacyTables, TokenListIsLongestFirstWithUniqueCodes) {
  const kn::knTables& t = kn::tables();
  ASSERT_EQ(t.lkToks.size(), 487u);
  std::size_t consonantTokens = 0;
  std::set<std::string> codes;
  for (std::size_t i = 0; i < t.lkToks.size(); ++i) {
    const kn::lkTok& k = t.lkToks[i];
    consonantTokens += !k.cons.empty();
    EXPECT_TRUE(codes.insert(k.code).second) << "code shared: " << cps(k.code);
    std::size_t len = u32(k.code).size();
    EXPECT_TRUE(len >= 1 && len <= 5) << cps(k.code);
    if (i) {
      EXPECT_GE(u32(t.lkToks[i - 1].code).size(), len) << "not longest first at " << i;
    }
  }
  EXPECT_EQ(consonantTokens, 474u);
  // ಙ and ಞ keep the bare letter for the glyph that their i sign shares.
  for (const kn::lkTok& k : t.lkToks) {
    if (k.code == "Y" || k.code == "k") {
      EXPECT_EQ(k.sign, "") << k.code;
      EXPECT_EQ(k.cons, k.code == "Y" ? "ಙ" : "ಞ");
    }
  }
}

// The decoder's trie must pick what the plain scan of the list picks: the first token, in list
// order, whose code the text starts with.
TEST(KannadaLegacyTables, TrieFindsTheFirstTokenInListOrder) {
  std::vector<std::string> words = readWordList();
  REQUIRE_WORD_LIST(words);
  const kn::knTables& t = kn::tables();
  auto firstInList = [&](std::u32string_view s) {
    for (std::size_t i = 0; i < t.tokenCodes.size(); ++i)
      if (s.substr(0, t.tokenCodes[i].size()) == t.tokenCodes[i]) return int(i);
    return -1;
  };
  std::u32string text;
  for (std::size_t i = 0; i < words.size(); i += 10) text += u32(ToLegacyKn(words[i]) + " ");
  // Every code cut short, so that walks stop between two tokens.
  for (const std::u32string& code : t.tokenCodes)
    for (std::size_t len = 1; len <= code.size(); ++len) text += code.substr(0, len) + U"x";
  for (std::size_t p = 0; p < text.size(); ++p) {
    std::u32string_view rest = std::u32string_view(text).substr(p);
    ASSERT_EQ(t.longestToken(rest), firstInList(rest)) << "at " << p;
  }
}

TEST(KannadaLegacyTables, SubjoinedGlyphsAndTheirReverseMap) {
  const kn::knTables& t = kn::tables();
  ASSERT_EQ(t.knOttu.size(), 34u);
  // In consonant order from U+00CC to U+00EE, with U+00E7 left for the later ರ.
  char32_t want = 0xCC;
  for (std::size_t i = 0; i < t.knOttu.size(); ++i, ++want) {
    if (want == 0xE7) ++want;
    EXPECT_EQ(t.knOttu[i].first, kn::kKnConsonants[i]);
    EXPECT_EQ(t.knOttu[i].second, want) << i;
    EXPECT_EQ(t.knOttuBack[want], kn::kKnConsonants[i]);
  }
  EXPECT_EQ(t.knOttuBack[0xE7], U'ರ');
  EXPECT_EQ(t.knOttuBack[0xF0], kn::kRephaOttu);
  std::size_t entries = 0;
  for (char32_t v : t.knOttuBack) entries += v != 0;
  EXPECT_EQ(entries, 36u);
}

TEST(KannadaLegacyTables, BrokenGlyphDocumentsAreRefusedWithAReason) {
  std::vector<std::pair<char32_t, kn::glyphRow>> rows;
  std::string err;
  ASSERT_TRUE(kn::parseKnGlyphs(std::string(assets::find("kn-legacy-glyphs.json")), rows, err)) << err;
  EXPECT_EQ(rows.size(), 32u);
  std::string doc(assets::find("kn-legacy-glyphs.json"));
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string d = doc;
    d.replace(d.find(from), from.size(), to);
    return d;
  };
  // clang-format off
  struct Case { std::string doc; const char* reason; } cases[] = {
      {"{\"ಕ\": ", "parse"},
      {"[]", "not an object"},
      {edited(", \"PÀB\"]", "]"), "ಕ"},                    // 15 glyph strings
      {edited("\"PÀB\"]", "\"ಕ\"]"), "ಕ cell 15"},        // Unicode where a font code belongs
      {edited("\"PÀB\"]", "\" \"]"), "ಕ cell 15"},        // below 'A': not a glyph
      {edited("\"ಳ\":", "\"ಙ\":"), "ಳ"},                 // a row missing
      {edited("{", "{\"ಅ\": [],"), "unknown"},
  };
  // clang-format on
  for (const Case& c : cases) {
    err.clear();
    rows.assign(1, {});
    EXPECT_FALSE(kn::parseKnGlyphs(c.doc, rows, err)) << c.reason;
    EXPECT_NE(err.find("kn-legacy-glyphs.json"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(rows.size(), 1u) << "a refused document must not replace the rows";
  }
}

TEST(KannadaLegacyEncode, UnicodeGivesGlyphs) {
  // clang-format off
  struct Case { const char* text; const char* legacy; } cases[] = {
      {"", ""},
      {"ಕ", "PÀ"},
      {"ಕಿ", "Q"},
      {"ಕ್ಕ", "PÀÌ"},
      {"ಕ್ಕೊ", "PÉÌÆ"},
      {"ಕ್ರ್ರ", "PÀæç"},          // the second ರ ottu has its own glyph
      {"ರ್ಕ", "PÀð"},             // repha after the syllable
      {"ಕಂ", "PÀA"},
      {"೧೨", "12"},
      {"ಕನ್ನಡ", "PÀ£ÀßqÀ"},
      {"ಸ್ತ್ರೀ", "¹ÛçÃ"},          // ೀ: i-sign base, long piece after the ottus
      {"ಕ್ಕೀ", "QÌÃ"},
      {"ಕ್ಕು", "PÀÌÄ"},
      {"ಕ್ಕೇ", "PÉÌÃ"},
      {"ಕ್ಕೈ", "PÉÌÊ"},
      {"ಕ್ಕೋ", "PÉÌÆÃ"},
      {"ಕ್ಕ್", "PÀÌï"},
      {"ಕ್ಕಾ", "PÁÌ"},            // ಾ sits on the base
      {"ರ್ಕ್ಯಂ", "PÀåAð"},         // base, ottu, tail, then the repha
      {"ಮೆ", "ªÉÄ"},
      {"ವು", "ªÀÅ"},
      {"ವ್ಯು", "ªÀåÄ"},
      {"ಝ", "gÀhÄ"},
      {"ಅಂ", "CA"},
      {"ಋಷಿ", "IÄ¶"},
      {"ಕಃ", "PÀB"},
      {"Hello, world! 42", "Hello, world! 42"},
      {"ಕ\u200D", "PÀ"},                // joiners never reach the fonts
      {"ಕ್\u200Cಕ", "PÀÌ"},             // ...and do not break a cluster
      {"ಕ್\u200Dಕ", "PÀÌ"},
      {"ರ್\u200Dಕ", "gÀÌ"},             // a joiner after the virama stops the repha
      {"ರ್", "gï"},
      {"ರ್ ಕ", "gï PÀ"},
      {"ಾ", "ಾ"},                      // a sign with no consonant passes
      {"್ಕ", "್PÀ"},
      {"ಕೄ", "PÀ"},                    // no glyph for ೄ: dropped
      {"ಱ", "gÀ"},
      {"ೞು", "¼ÀÄ"},
      {"ಕ್ಱ", "PÀæ"},                  // ಱ and ೞ as ottus too take the ರ and ಳ glyphs
      {"ಕ್ರ್ಱ", "PÀæç"},
      {"ಒೞ್ಕು", "M¼ÀÌÄ"},
      {"ಕ್ೞ", "PÀî"},
      {"ವ್ಱು", "ªÀæÄ"},               // without the ottu this would read back as ಮ
      {"ಫ಼", "¥sÀ಼"},                  // nukta has no glyph: passes after the letter
      {"\u0CA9ಾ", "\u0CA9"},            // an unassigned consonant has no row; its sign goes
      {"ಕ\nಕ", "PÀ\nPÀ"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string got = ToLegacyKn(c.text);
    EXPECT_EQ(got, c.legacy) << cps(c.text) << " gave " << cps(got);
  }
}

TEST(KannadaLegacyDecode, GlyphsGiveUnicode) {
  // clang-format off
  struct Case { const char* legacy; const char* text; } cases[] = {
      {"", ""},
      {"PÀÌÃ", "ಕ್ಕೀ"},
      {"Q", "ಕಿ"},
      {"QÃ", "ಕೀ"},            // the two-code token wins over Q
      {"PÉÆÃ", "ಕೋ"},
      {"PÉÌÆÃ", "ಕ್ಕೋ"},       // pieces after an ottu build the sign up
      {"PÉÌÊ", "ಕ್ಕೈ"},
      {"PÀÌÆ", "ಕ್ಕೂ"},
      {"PÀÌï", "ಕ್ಕ್"},
      {"PÀÌÈ", "ಕ್ಕೃ"},
      {"ªÀåÇ", "ವ್ಯೂ"},
      {"A", "ಂ"},
      {"B", "ಃ"},
      {"PÀAA", "ಕಂ"},          // a second tail replaces the first
      {"PÀAB", "ಕಃ"},
      {"CA", "ಅಂ"},
      {"Ã", "Ã"},              // a sign piece with nothing to change is copied
      {"CÃ", "ಅÃ"},
      {"ð", "ð"},
      {"Cð", "ಅð"},
      {"gÀhÄ", "ಝ"},           // the longest token wins over ರ
      {"gÀh", "ರh"},           // ...but a cut-off ಝ is ರ and a stray h
      {"ªÀi", "ವi"},
      {"12", "12"},
      {"PÀð", "ರ್ಕ"},
      {"PÀæç", "ಕ್ರ್ರ"},
      {"PÀö÷", "ಕ"},
      {"Y", "ಙ"},
      {"k", "ಞ"},
      {"ªÀÅ", "ವು"},
      {"ªÀÄ", "ಮ"},
      {"PÀ1A", "ಕ1ಂ"},         // anything else ends the syllable
      {"ಕ", "ಕ"},
      {"PÀ£ÀßqÀ", "ಕನ್ನಡ"},
      {"¹ÛçÃ", "ಸ್ತ್ರೀ"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string got = FromLegacyKn(c.legacy);
    EXPECT_EQ(got, c.text) << cps(c.legacy) << " gave " << cps(got);
  }
}

TEST(KannadaLegacy, ControlCharactersAndOtherScriptsPassBothWays) {
  // Controls (NUL too), digits, punctuation, C1 controls, other scripts, four-byte characters.
  const char raw[] = "\0\t\r\x7F 09 <>| \u0080\u0100 हिंदी \u200B \U0001F600";
  const std::string plain(raw, sizeof raw - 1);
  EXPECT_EQ(ToLegacyKn(plain), plain) << cps(ToLegacyKn(plain));
  EXPECT_EQ(FromLegacyKn(plain), plain) << cps(FromLegacyKn(plain));
  EXPECT_EQ(FromLegacyKn(std::string("PÀ\0PÀ", 7)), std::string("ಕ\0ಕ", 7));
}

TEST(KannadaLegacy, MalformedUtf8StillGivesValidUtf8) {
  for (std::string bad :
       {std::string("\xFF"), std::string("PÀ\xC3"), std::string("\xE0\xB2"), std::string("ರ್\xED\xA0\x80ಕ")}) {
    EXPECT_TRUE(text::validUtf8(ToLegacyKn(bad))) << cps(bad);
    EXPECT_TRUE(text::validUtf8(FromLegacyKn(bad))) << cps(bad);
  }
}

// The command-line tool converts big files one line at a time.
TEST(KannadaLegacy, LineFeedIsAHardBoundary) {
  std::vector<std::string> words = readWordList();
  REQUIRE_WORD_LIST(words);
  // clang-format off
  struct Pair { const char* a; const char* b; } tricky[] = {
      {"ರ್", "ಕ"}, {"ಕ್", "ಕ"}, {"ಕ", "ಂ"}, {"ಕ", "ಿ"}, {"ಕ್\u200D", "ಕ"}, {"ಅ", "ಃ"},
      {"PÀ", "A"}, {"PÀ", "Ì"}, {"PÀ", "ð"}, {"Q", "Ã"}, {"gÀh", "Ä"}, {"ªÀ", "Ä"}, {"", ""},
  };
  // clang-format on
  for (const Pair& p : tricky) {
    std::string a = p.a, b = p.b;
    EXPECT_EQ(ToLegacyKn(a + "\n" + b), ToLegacyKn(a) + "\n" + ToLegacyKn(b)) << cps(a) << " | " << cps(b);
    EXPECT_EQ(FromLegacyKn(a + "\n" + b), FromLegacyKn(a) + "\n" + FromLegacyKn(b))
        << cps(a) << " | " << cps(b);
  }
  // Three texts of real words, eight to a line, cut from different parts of the list.
  for (std::size_t start : {std::size_t(0), words.size() / 2, words.size() - 3000}) {
    std::string whole, toLine, fromLine;
    for (std::size_t i = start; i < start + 3000 && i < words.size(); ++i) {
      whole += words[i];
      whole += (i - start) % 8 == 7 ? "\n" : " ";
    }
    std::string legacyWhole = ToLegacyKn(whole);
    std::size_t from = 0;
    for (std::size_t nl; (nl = whole.find('\n', from)) != std::string::npos; from = nl + 1) {
      std::string line = whole.substr(from, nl - from);
      toLine += ToLegacyKn(line) + "\n";
      fromLine += FromLegacyKn(ToLegacyKn(line)) + "\n";
    }
    toLine += ToLegacyKn(whole.substr(from));
    fromLine += FromLegacyKn(ToLegacyKn(whole.substr(from)));
    EXPECT_EQ(legacyWhole, toLine) << "from word " << start;
    EXPECT_EQ(FromLegacyKn(legacyWhole), fromLine) << "from word " << start;
  }
}

TEST(KannadaLegacy, WordListRoundTrip) {
  std::vector<std::string> words = readWordList();
  REQUIRE_WORD_LIST(words);
  std::size_t identical = 0, afterLosses = 0, shown = 0;
  for (const std::string& w : words) {
    std::string legacyForm = ToLegacyKn(w);
    std::string back = FromLegacyKn(legacyForm);
    if (back == w) {
      ++identical;
      continue;
    }
    if (back == expectedBack(w)) {
      ++afterLosses;
      continue;
    }
    if (shown++ < 20)
      ADD_FAILURE() << cps(w) << " -> " << cps(legacyForm) << " -> " << cps(back) << ", expected "
                    << cps(expectedBack(w));
  }
  std::printf("kn word list round trip: %zu identical, %zu equal after documented losses, %zu words\n",
              identical, identical + afterLosses, words.size());
  EXPECT_EQ(identical + afterLosses, words.size());
  // Nearly all words survive untouched; the losses are joiners and a few rare letters.
  EXPECT_GT(identical, words.size() * 9 / 10);
}

TEST(KannadaLegacyGuess, CountsDecide) {
  // clang-format off
  struct Case { const char* text; bool legacy; } cases[] = {
      {"", false},
      {"PÀ£ÀßqÀ", true},
      {"ಕನ್ನಡ", false},
      {"PÀ£ÀßqÀ ಕ", false},             // any Kannada letter means Unicode
      {"Hello world", false},
      {"café", false},                  // one Latin-1 letter is not enough
      {"ÀÀabcdefgh", true},             // a = 4 h exactly
      {"ÀÀabcdefghi", false},
      {"ÀÀ[\\]^_`xy", true},            // the six signs between Z and a count as letters
      {"ÀÀ[\\]^_`xyz", false},
      {"ÀÀ12345 ,.;!?-", true},         // digits and punctuation are not counted
      {"\u0080\u009F", false},          // C1 controls are not the upper half
      {"\u00A0\u00FF", true},
      {"\u0100\u0101", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(legacy::looksLegacyKn(c.text), c.legacy) << cps(c.text);

  // Fed in pieces, the counts are those of the whole text.
  std::string text = ToLegacyKn("ಕನ್ನಡ ನುಡಿ, ಸ್ತ್ರೀ and 12 words");
  legacy::knGuess whole, pieces;
  whole.feed(text);
  std::u32string cps32 = u32(text);
  for (std::size_t i = 0; i < cps32.size(); i += 3) pieces.feed(text::toUtf8(cps32.substr(i, 3)));
  EXPECT_EQ(pieces.k, whole.k);
  EXPECT_EQ(pieces.h, whole.h);
  EXPECT_EQ(pieces.a, whole.a);
  EXPECT_GT(whole.h, 0u);
  EXPECT_EQ(pieces.looksLegacy(), whole.looksLegacy());
}
