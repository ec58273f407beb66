#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "engines/engines.h"
#include "legacy/devanagari.h"
#include "legacy/devanagari_tables.h"
#include "test_util.h"

using legacy::FromLegacyDev;
using legacy::ToLegacyDev;
namespace dev = legacy::dev;

namespace {

std::vector<std::string> readWords(const char* file) {
  std::filesystem::path p = std::filesystem::path(QOLU_WORDLISTS_DIR) / file;
  std::vector<std::string> words;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) words.push_back(line);
  return words;
}

// Lines of real text: dictionary words from all over the list, a few to a line.
std::vector<std::string> realLines(const std::vector<std::string>& words, std::size_t perLine,
                                   std::size_t lines, std::size_t stride) {
  std::vector<std::string> out;
  for (std::size_t l = 0; l < lines; ++l) {
    std::string line;
    for (std::size_t k = 0; k < perLine; ++k) {
      if (k) line += ' ';
      line += words[(l * stride + k * 7919) % words.size()];
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(DevCharts, SizesAndTheChoicesOfTheReverseChart) {
  EXPECT_EQ(dev::devCodes().size(), 202u);
  const auto& rev = dev::devRev();
  EXPECT_EQ(rev.size(), 169u);
  // clang-format off
  struct Case { const char* text; char32_t code; } cases[] = {
      {"ु", 0x77}, {"्", 0xAB}, {"ं", 0xA7}, {"ल", 0x62},   // lowest code wins
      {"द्व", 0xDB},                                          // laid over: not 0xD8
      {"ः", 0x3A},                                           // laid over: the visarga is ":"
      {"ड्ढ", 0xC9}, {"ख़", 0x02DC}, {"•", 0xB7}, {"्र", 0xB4},  // not the Windows-1252 twins
      {"क्", 0x0160}, {"ह्न", 0x2022}, {"०", 0x30}, {"?", 0x3F},
      {"ें", 0x7C}, {"ीं", 0x74},  // the marker-free twins of reph glyphs
  };
  // clang-format on
  for (const Case& c : cases) {
    auto it = rev.find(u32(c.text));
    ASSERT_NE(it, rev.end()) << cps(c.text);
    EXPECT_EQ(it->second, c.code) << cps(c.text);
  }
  for (const char* absent : {"ञ", "ि", "0", " ", "क़"}) EXPECT_EQ(rev.count(u32(absent)), 0u) << cps(absent);
  // Font codes 0x80-0x9F are written as Windows-1252 characters; only the three codes that
  // Windows-1252 leaves undefined stay C1 characters.
  for (const auto& e : dev::devCodes()) {
    if (e.code >= 0x80 && e.code <= 0x9F) {
      EXPECT_TRUE(e.code == 0x81 || e.code == 0x8D || e.code == 0x8F) << std::hex << unsigned(e.code);
    }
  }
}

TEST(DevEncode, WordsGiveTheFontCodesAndComeBack) {
  // clang-format off
  struct Case { const char* text; const char* legacy; bool back; } cases[] = {
      {"", "", true},
      {"नमस्कार", "Z_ñHma", true},
      {"हिंदी", "qhXr", true},
      {"प्रेम", "ào_", true},
      {"श्री", "lr", true},
      {"विद्यार्थी", "[dÚmWu", true},
      {"कि", "[H", true},
      {"र्कि", "[H©", true},
      {"कीं", "Ht", true},
      {"र्की", "Hu", true},            // the reph goes into the ी glyph
      {"र्कीं", "Hv", true},
      {"र्कं", "Hª", true},
      {"र्किं", "qH©", true},          // "q" carries the anusvara, the reph stays on its own
      {"कें", "H|", true},
      {"र्के", "H}", true},
      {"र्कें", "H]", true},
      {"र्कैं", "H¤", true},
      {"कों", "Hm|", true},
      {"र्कौ", "Hm£", true},
      {"कॉ", "Hm°", true},
      {"कुं", "Hw§", true},
      {"क्र", "Ša", true},             // the half form of क is found before the rakar rule
      {"ट्र", "Q´", true},             // ट has no half form
      {"ष्ट्रि", "pîQ´", true},        // three codes: the wide short-i glyph
      {"स्थि", "{ñW", true},
      {"स्त्री", "ór", true},
      {"द्व", "Û", true},
      {"आई", "AmB©", true},
      {"ओ औ ऑ ऐ ऍ ॲ", "Amo Am¡ Am° Eo E° A°", true},
      {"दुःख", "Xw:I", true},
      {"धर्मः", "Y_©:", true},         // the visarga after the reph glyph, not under it
      {"मार्क्स", "_mŠg©", true},      // the reph over the whole cluster
      {"मार्क्", "_mŠ©", true},        // a reph over a half form
      {"पार्श्‍व", "nmí©d", false},  // and so with a joiner after the half form
      {"क़", "Hµ", true},
      {"ज़िंदगी", "qOµXJr", true},
      {"\u0958", "\u0958", true},        // precomposed nukta letters have no code
      {"ञ", "ञ", true},
      {"ॐ।", "›&", true},
      {"०१२९", "0129", true},
      {"ि", "p", true},                  // a short-i sign with nothing to stand on
      {"ok!", "ok!", false},             // Latin letters pass, and read back as Devanagari
      {"12", "12", false},               // ASCII digits pass, and read back as Devanagari digits
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string l = ToLegacyDev(c.text);
    EXPECT_EQ(l, c.legacy) << c.text;
    if (c.back) {
      EXPECT_EQ(FromLegacyDev(l), c.text) << c.text << " " << cps(FromLegacyDev(l));
    }
  }
  EXPECT_EQ(FromLegacyDev("12"), "१२");
  EXPECT_EQ(FromLegacyDev("nmí©d"), "पार्श्व");
}

TEST(DevDecode, GlyphsGoBackToTheirLetters) {
  // clang-format off
  struct Case { const char* legacy; const char* text; } cases[] = {
      {"[", "ि"},                   // a short-i glyph with no consonant after it
      {"[ ", "ि "},
      {"q", "िं"},
      {"qH", "किं"},
      {"[©H", "र्कि"},               // reph glyphs between the short-i and its cluster
      {"B©", "ई"},
      {"©H", "र्क"},                // a reph with nothing before it lands at the start
      {"m©", "र्ा"},
      {"H©©", "र्र्क"},
      {"ñH©", "र्स्क"},
      {"í©d", "र्श्व"},             // a reph over a half form, then the next letter
      {"Hom", "को"},                 // े then ा is also ो
      {"Am°", "ऑ"},
      {"H:", "कः"},
      {"Hw:", "कुः"},
      {"Am:", "आः"},                 // after an independent vowel too
      {"B©:", "ईः"},
      {"H::", "कः:"},
      {" :", " :"},
      {"\xC4\x81:", "\xC4\x81:"},   // after a Latin letter the font has no code for
      {"H\xE2\x80\xA6", "कः"},      // the ellipsis is the font's second colon
      {"\xE2\x88\x99", "•"},
      {"\xC2\x81\xC2\x8D\xC2\x8F", "×—÷"},
      {"\xE2\x80\x9C\xCB\x9C", "ङ्गख़"},
      {"\xEE\x80\x81H", "\xEE\x80\x81क"},  // a private-use character in the text is not a short-i
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(FromLegacyDev(c.legacy), c.text) << c.legacy << " " << cps(FromLegacyDev(c.legacy));
  }
}

// The classic Hindi and Marathi keys "ff" and "rF" type ZWNJ and ZWJ; the font has neither, so
// they are dropped and the letters on either side are written as they stand.
TEST(DevEncode, JoinersNeverReachTheLegacyText) {
  ASSERT_EQ(engines::initLayouts(), "");
  // clang-format off
  struct Case { const char* keys; const char* legacy; } cases[] = {
      {"kff", "Š"},       // क्‌
      {"kffSa", "Še"},    // क्‌श: the half form, not the conjunct
      {"karFya", "Ha«`"}, // कर्‍य: र with virama, then य; no reph
      {"rFya", "a«`"},
  };
  // clang-format on
  for (const char* lang : {"hi", "mr"}) {
    for (const Case& c : cases) {
      std::string typed = engines::compile(u32(c.keys), lang, "classic");
      ASSERT_TRUE(typed.find("\u200C") != std::string::npos || typed.find("\u200D") != std::string::npos)
          << lang << " " << c.keys << " " << cps(typed);
      EXPECT_EQ(ToLegacyDev(typed), c.legacy) << lang << " " << c.keys << " " << cps(typed);
    }
  }
  EXPECT_EQ(ToLegacyDev("क्\u200Dष"), "Šf");   // not the क्ष glyph "j"
  EXPECT_EQ(ToLegacyDev("र्\u200Dक"), "a«H");  // a joiner after the virama prevents the reph
  EXPECT_EQ(ToLegacyDev("\u200C\u200D"), "");
}

TEST(DevEncode, ClusterCodesAndVowelSignGlyphs) {
  // clang-format off
  struct Cluster { const char* cluster; const char* codes; } clusters[] = {
      {"क", "H"},        {"क्र", "Ša"},     {"ट्र", "Q´"},     {"स्त्र", "ó"},
      {"क्ष्", "ú"},     {"ष्ट्र", "îQ´"},  {"ट्", "Q«"},      {"द्व", "Û"},
      {"ज्ञ", "k"},      {"ञ्च", "ÄM"},     {"ड़", "Sµ"},      {"ख़", "˜"},
  };
  // clang-format on
  for (const Cluster& c : clusters) EXPECT_EQ(dev::clusterCodes(u32(c.cluster)), c.codes) << c.cluster;
  // A run of half forms as long as a page costs linear time and gives one code per half form.
  std::u32string run;
  for (int i = 0; i < 100000; ++i) run += U"क्";
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "Š";
  EXPECT_TRUE(dev::clusterCodes(run) == expected);  // not printed: pages of text

  // clang-format off
  struct Sign { char32_t sign; bool repha, anusvara; const char* glyph; } signs[] = {
      {0x0940, false, false, "r"}, {0x0940, false, true, "t"}, {0x0940, true, false, "u"},
      {0x0940, true, true, "v"},   {0x0947, false, true, "|"}, {0x0947, true, true, "]"},
      {0x0948, false, false, "¡"}, {0x0948, true, false, "£"}, {0x0948, true, true, "¤"},
      {0x093E, true, true, ""},    // no such glyph: nothing, and the flags are still spent
  };
  // clang-format on
  for (const Sign& s : signs) {
    bool r = s.repha, a = s.anusvara;
    EXPECT_EQ(dev::ldVowelSign(s.sign, r, a), s.glyph) << std::hex << unsigned(s.sign);
    EXPECT_FALSE(r);
    EXPECT_FALSE(a);
  }
}

TEST(devGuess, CountsLegacyLookingCharacters) {
  // clang-format off
  struct Case { const char* text; bool legacy; } cases[] = {
      {"", false},
      {"Hm_ao`gZXpw[", true},
      {"The quick brown fox jumps over the lazy dog", false},
      {"Hm_", false},                // fewer than four counted
      {"H m\n_ a", true},            // spaces and line feeds do not count
      {"Hm\t\t\t\t\t\t", false},     // tabs do: 2 of 8
      {"Hm\r\r\r\r", true},          // 2 of 6
      {"Hmxyzxyz", false},           // 2 of 8
      {"Hmxy", true},                // 2 of 4
      {"\xC2\xA0\xC3\xBFzzzz", true},  // U+00A0 and U+00FF count, 2 of 6
      {"\xC2\x9F\xC2\x9Fzz", false},  // U+009F does not
      {"नमस्कार", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(legacy::LooksLikeLegacyDev(c.text), c.legacy) << cps(c.text);

  // Real text both ways, and the same verdict when the text is fed in pieces.
  std::vector<std::string> words = readWords("hi.txt");
  ASSERT_FALSE(words.empty()) << "missing " << QOLU_WORDLISTS_DIR << "/hi.txt: run scripts/wordlists.sh";
  std::vector<std::string> lines = realLines(words, 12, 40, 997);
  legacy::devGuess uni, leg;
  for (const std::string& l : lines) {
    std::string enc = ToLegacyDev(l);
    EXPECT_FALSE(legacy::LooksLikeLegacyDev(l));
    EXPECT_TRUE(legacy::LooksLikeLegacyDev(enc));
    uni.feed(l);
    uni.feed("\n");
    leg.feed(enc);
    leg.feed("\n");
  }
  std::string allUni, allLeg;
  for (const std::string& l : lines) allUni += l + "\n", allLeg += ToLegacyDev(l) + "\n";
  legacy::devGuess wholeUni, wholeLeg;
  wholeUni.feed(allUni);
  wholeLeg.feed(allLeg);
  EXPECT_EQ(uni.n, wholeUni.n);
  EXPECT_EQ(uni.h, wholeUni.h);
  EXPECT_EQ(leg.n, wholeLeg.n);
  EXPECT_EQ(leg.h, wholeLeg.h);
  EXPECT_EQ(leg.n, text::fromUtf8(allLeg).size() - std::count(allLeg.begin(), allLeg.end(), ' ') -
                       std::count(allLeg.begin(), allLeg.end(), '\n'));
  EXPECT_FALSE(uni.looksLegacy());
  EXPECT_TRUE(leg.looksLegacy());
}

namespace {

// The reph step as stated (with a half form taken as the end of its cluster), by inserting into
// the text: the model for the linear version.
std::u32string placeRephsByInsertion(const std::u32string& in) {
  std::u32string out;
  for (char32_t c : in) {
    if (c != dev::rephMark) {
      out.push_back(c);
      continue;
    }
    std::size_t q = out.size();
    while (q > 0 && dev::isMark(out[q - 1])) --q;
    std::size_t at = q;
    bool halfForm = q >= 2 && out[q - 1] == dev::kVirama && dev::isConsonant(out[q - 2]);
    if (q > 0 && (dev::isConsonant(out[q - 1]) || halfForm)) {
      at = halfForm ? q - 2 : q - 1;
      while (at >= 2 && out[at - 1] == dev::kVirama && dev::isConsonant(out[at - 2])) at -= 2;
    } else if (q > 0 && out[q - 1] == 0x0907) {
      out[q - 1] = 0x0908;
      continue;
    }
    out.insert(at, U"र्");
  }
  return out;
}

}  // namespace

TEST(DevDecode, RephPlacementMatchesInsertingStepByStep) {
  const char32_t alphabet[] = {0x0915, 0x0937, 0x0930, dev::kVirama, 0x093E, 0x0940,        dev::kNukta,
                               0x0902, 0x0907, 0x0905, U' ',         U'\n',  dev::rephMark, dev::rephMark};
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1), len(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::u32string in;
    for (std::size_t n = len(rng); n > 0; --n) in.push_back(alphabet[pick(rng)]);
    std::u32string got;
    dev::placeRephs(in, got);
    const std::u32string want = placeRephsByInsertion(in);
    // Markers print as U+FFFD.
    ASSERT_EQ(text::toUtf8(got), text::toUtf8(want)) << "round " << round << " in " << cps(text::toUtf8(in));
    // The rule as stated never reaches across a line feed, which lets the converters work line
    // by line.
    std::u32string byLine;
    for (std::size_t from = 0;;) {
      std::size_t nl = in.find(U'\n', from);
      byLine += placeRephsByInsertion(in.substr(from, nl == std::u32string::npos ? nl : nl - from));
      if (nl == std::u32string::npos) break;
      byLine += U'\n';
      from = nl + 1;
    }
    ASSERT_EQ(text::toUtf8(byLine), text::toUtf8(want))
        << "round " << round << " in " << cps(text::toUtf8(in));
  }
}

// The pair replacements as stated: the whole list left to right without overlap, then once more
// with the three pairs that join आ.
TEST(DevDecode, PairReplacementMatchesTwoPasses) {
  struct Join {
    char32_t a, b, joined;
  };
  const Join joins[] = {{U'अ', U'ा', U'आ'}, {U'आ', U'े', U'ओ'}, {U'आ', U'ै', U'औ'}, {U'आ', U'ॅ', U'ऑ'},
                        {U'ए', U'े', U'ऐ'},  {U'अ', U'ॅ', U'ॲ'}, {U'ए', U'ॅ', U'ऍ'}, {U'ा', U'े', U'ो'},
                        {U'ा', U'ै', U'ौ'},  {U'ा', U'ॅ', U'ॉ'}, {U'े', U'ा', U'ो'}};
  auto pass = [&](const std::u32string& in, std::size_t first, std::size_t last) {
    std::u32string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      std::size_t r = first;
      while (r < last && !(i + 1 < in.size() && in[i] == joins[r].a && in[i + 1] == joins[r].b)) ++r;
      if (r < last)
        out.push_back(joins[r].joined), ++i;
      else
        out.push_back(in[i]);
    }
    return out;
  };
  // Codes that decode to one letter or sign each: अ ा े ै ॅ ए क, and the Unicode आ itself.
  const char* codes[] = {"A", "m", "o", "¡", "°", "E", "H", "आ"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(codes) - 1), len(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string legacyText;
    for (std::size_t n = len(rng); n > 0; --n) legacyText += codes[pick(rng)];
    std::u32string letters;
    for (char32_t c : u32(legacyText))
      letters += c == U'A'   ? U'अ'
                 : c == U'm' ? U'ा'
                 : c == U'o' ? U'े'
                 : c == U'¡' ? U'ै'
                 : c == U'°' ? U'ॅ'
                 : c == U'E' ? U'ए'
                 : c == U'H' ? U'क'
                             : c;
    const std::string want = text::toUtf8(pass(pass(letters, 0, std::size(joins)), 1, 4));
    ASSERT_EQ(FromLegacyDev(legacyText), want) << legacyText << " " << cps(want);
  }
}

TEST(DevConverters, LongRunsOfRephsAndSigns) {
  // Compared without printing: a failure would otherwise dump pages of text.
  const int n = 50000;
  std::string rephs, ras, signs, aas, halves, halfCodes;
  for (int i = 0; i < n; ++i) {
    rephs += "©", ras += "र्", signs += "m", aas += "ा";
    halves += "ग्", halfCodes += "½";
  }
  EXPECT_TRUE(FromLegacyDev("H" + rephs) == ras + "क");
  EXPECT_TRUE(FromLegacyDev(signs + rephs) == ras + aas);
  EXPECT_TRUE(ToLegacyDev("र्" + halves + "ग") == halfCodes + "J©");
  EXPECT_TRUE(FromLegacyDev(halfCodes + "J©") == "र्" + halves + "ग");
}

TEST(DevConverters, OutputIsValidUtf8EvenForBrokenInput) {
  for (const char* bad : {"\xE0\xA4", "\xFF", "H\x80\xC0", "\xED\xA0\x80", "[\xF4\x90\x80\x80"}) {
    EXPECT_TRUE(text::validUtf8(ToLegacyDev(bad))) << cps(bad);
    EXPECT_TRUE(text::validUtf8(FromLegacyDev(bad))) << cps(bad);
  }
}

// The command-line tool converts big files line by line, so a line feed must end everything.
TEST(DevConverters, LineFeedIsAHardBoundary) {
  std::vector<std::string> words = readWords("mr.txt"), hi = readWords("hi.txt");
  ASSERT_FALSE(words.empty()) << "missing " << QOLU_WORDLISTS_DIR << "/mr.txt: run scripts/wordlists.sh";
  ASSERT_FALSE(hi.empty()) << "missing " << QOLU_WORDLISTS_DIR << "/hi.txt: run scripts/wordlists.sh";
  words.insert(words.end(), hi.begin(), hi.end());
  std::vector<std::string> lines = realLines(words, 6, 2000, 131);
  // Ends and starts that the syllable, short-i, reph and visarga rules reach across.
  for (const char* edge : {"र्", "र", "कि", "ि", "क्", "आ", "इ", "ः", "ं",  "्र", "[",
                           "q", "©", "m",  ":", "H", "Š", "B", "A", "o", "ª"})
    lines.push_back(edge);
  auto checkBoth = [](const std::string& a, const std::string& b) {
    EXPECT_EQ(ToLegacyDev(a + "\n" + b), ToLegacyDev(a) + "\n" + ToLegacyDev(b)) << cps(a) << " | " << cps(b);
    EXPECT_EQ(FromLegacyDev(a + "\n" + b), FromLegacyDev(a) + "\n" + FromLegacyDev(b))
        << cps(a) << " | " << cps(b);
  };
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    checkBoth(lines[i], lines[i + 1]);
    checkBoth(ToLegacyDev(lines[i]), ToLegacyDev(lines[i + 1]));
  }
  for (std::size_t i = lines.size() - 21; i < lines.size(); ++i)
    for (std::size_t j = lines.size() - 21; j < lines.size(); ++j) checkBoth(lines[i], lines[j]);
}

namespace {

bool isSignWithGlyphOfIts(char32_t c) {
  return c == 0x0940 || c == 0x0947 || c == 0x0948 || c == 0x094B || c == 0x094C;
}

// End of the cluster at i in t; a cluster does not run into a position in `stops` other than i.
std::size_t clusterEndIn(const std::u32string& t, std::size_t i, const std::vector<bool>& stops) {
  if (i >= t.size() || !dev::isConsonant(t[i])) return i;
  std::size_t j = i + 1;
  if (j < t.size() && !stops[j] && t[j] == dev::kNukta) ++j;
  while (j + 1 < t.size() && !stops[j] && !stops[j + 1] && t[j] == dev::kVirama &&
         dev::isConsonant(t[j + 1])) {
    j += 2;
    if (j < t.size() && !stops[j] && t[j] == dev::kNukta) ++j;
  }
  return j;
}

// What a word is expected to come back as after the trip through the font. Each step is a loss
// that the encoding documents; everything else must come back unchanged. Rare signs without a
// glyph and the precomposed nukta letters pass both ways unchanged and need no step.
std::u32string afterTheFont(std::u32string w) {
  // The font has no joiners: ZWJ and ZWNJ are dropped.
  std::erase_if(w, [](char32_t c) { return c == dev::kZwj || c == dev::kZwnj; });
  // ASCII digits pass the encoder and are read back as Devanagari digits.
  for (char32_t& c : w)
    if (c >= U'0' && c <= U'9') c = 0x0966 + (c - U'0');

  // The font draws a syllable's signs in fixed places: the short-i glyph before the cluster
  // (one per syllable, with the anusvara built in when there is one), the anusvara inside the
  // ी/े/ै glyph or after the signs, the visarga after all of them. Misordered or repeated signs
  // therefore come back in drawing order. First the text without its short-i signs, with the
  // place of each short-i glyph:
  std::u32string t;
  struct ShortI {
    std::size_t at;
    bool anusvara;
  };
  std::vector<ShortI> shortIs;
  const std::size_t n = w.size();
  for (std::size_t p = 0; p < n;) {
    const char32_t c = w[p];
    if (c == dev::kShortI) {  // with no cluster before it, its glyph stands where it is
      shortIs.push_back({t.size(), false});
      ++p;
      continue;
    }
    if (!dev::isConsonant(c)) {
      t.push_back(c);
      ++p;
      continue;
    }
    std::size_t from = p;
    if (c == dev::kRa && p + 2 < n && w[p + 1] == dev::kVirama && dev::isConsonant(w[p + 2])) {
      t.append(w, p, 2);
      from = p + 2;
    }
    std::size_t to = clusterEndIn(w, from, std::vector<bool>(n + 1, false));
    if (to < n && w[to] == dev::kVirama) ++to;
    const std::size_t at = t.size();
    t.append(w, from, to - from);
    bool shortI = false, anusvara = false;
    std::size_t visargas = 0, end = to;
    std::u32string others;
    for (; end < n && dev::isMark(w[end]); ++end) {
      if (w[end] == dev::kShortI)
        shortI = true;
      else if (w[end] == dev::kAnusvara)
        anusvara = true;
      else if (w[end] == dev::kVisarga)
        ++visargas;
      else
        others.push_back(w[end]);
    }
    if (shortI) shortIs.push_back({at, anusvara});
    bool pending = anusvara;
    for (char32_t o : others) {
      t.push_back(o);
      if (isSignWithGlyphOfIts(o)) {
        if (pending) t.push_back(dev::kAnusvara);
        pending = false;
      }
    }
    if (pending && !shortI) t.push_back(dev::kAnusvara);
    t.append(visargas, dev::kVisarga);
    p = end;
  }
  // Then each short-i after the cluster that follows its glyph in the legacy text.
  std::vector<bool> stops(t.size() + 1, false);
  for (const ShortI& s : shortIs) stops[s.at] = true;
  std::vector<std::u32string> insertAt(t.size() + 1);
  for (const ShortI& s : shortIs) {
    std::u32string& ins = insertAt[clusterEndIn(t, s.at, stops)];
    ins.push_back(dev::kShortI);
    if (s.anusvara) ins.push_back(dev::kAnusvara);
  }
  std::u32string drawn;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    drawn += insertAt[i];
    if (i < t.size()) drawn.push_back(t[i]);
  }

  // Letters and signs drawn from the same pieces read back as the decoder joins the pieces,
  // left to right (so े then ा is ो, and अ then ा is आ).
  std::u32string pieces;
  for (char32_t c : drawn) {
    switch (c) {
      case U'आ': pieces += U"अा"; break;
      case U'ओ': pieces += U"अाे"; break;
      case U'औ': pieces += U"अाै"; break;
      case U'ऑ': pieces += U"अाॅ"; break;
      case U'ऐ': pieces += U"एे"; break;
      case U'ऍ': pieces += U"एॅ"; break;
      case U'ॲ': pieces += U"अॅ"; break;
      case U'ो': pieces += U"ाे"; break;
      case U'ौ': pieces += U"ाै"; break;
      case U'ॉ': pieces += U"ाॅ"; break;
      default: pieces.push_back(c);
    }
  }
  struct Join {
    char32_t a, b, joined;
  };
  const Join joins[] = {{U'अ', U'ा', U'आ'}, {U'आ', U'े', U'ओ'}, {U'आ', U'ै', U'औ'}, {U'आ', U'ॅ', U'ऑ'},
                        {U'ए', U'े', U'ऐ'},  {U'अ', U'ॅ', U'ॲ'}, {U'ए', U'ॅ', U'ऍ'}, {U'ा', U'े', U'ो'},
                        {U'ा', U'ै', U'ौ'},  {U'ा', U'ॅ', U'ॉ'}, {U'े', U'ा', U'ो'}};
  auto joinPass = [&](const std::u32string& in, std::size_t first, std::size_t last) {
    std::u32string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      std::size_t r = first;
      while (r < last && !(i + 1 < in.size() && in[i] == joins[r].a && in[i + 1] == joins[r].b)) ++r;
      if (r < last)
        out.push_back(joins[r].joined), ++i;
      else
        out.push_back(in[i]);
    }
    return out;
  };
  return joinPass(joinPass(pieces, 0, std::size(joins)), 1, 4);
}

void roundTripList(const char* file, const char* lang) {
  std::vector<std::string> words = readWords(file);
  ASSERT_FALSE(words.empty()) << "missing or empty " << QOLU_WORDLISTS_DIR << "/" << file
                              << ": run scripts/wordlists.sh";
  std::size_t identical = 0, documented = 0, reported = 0;
  for (const std::string& w : words) {
    std::string back = FromLegacyDev(ToLegacyDev(w));
    if (back == w) {
      ++identical;
      continue;
    }
    std::string expected = text::toUtf8(afterTheFont(u32(w)));
    if (back == expected) {
      ++documented;
      continue;
    }
    if (++reported <= 20)
      ADD_FAILURE() << lang << ": " << w << " came back as " << back << "\n  word " << cps(w) << "\n  back "
                    << cps(back) << "\n  want " << cps(expected);
  }
  std::printf(
      "[ %s ] round trip: %zu identical, %zu equal after documented losses, %zu total (%.3f%% identical)\n",
      lang, identical, documented, words.size(), 100.0 * double(identical) / double(words.size()));
  EXPECT_EQ(reported, 0u) << lang;
}

}  // namespace

TEST(DevRoundTrip, DocumentedLossesCoverMisorderedSigns) {
  // clang-format off
  struct Case { const char* word; const char* back; } cases[] = {
      {"कुटंुब", "कुटुंब"},    // ं typed before ु: the anusvara glyph comes after the signs
      {"डंींगहीन", "डींगहीन"},  // ं ी ं: one anusvara, inside the ी glyph
      {"कुित्सत", "किुत्सत"},  // ि after ु: the decoder puts ि right after the cluster
      {"डििस्मस", "डिस्मस"},    // one short-i glyph per syllable
      {"टि्वल", "ट्विल"},        // ि before the virama: it follows the whole cluster ट्व
      {"िकशओरी", "किशओरी"},    // a leading ि takes the cluster after it
      {"आिग्नक", "आग्निक"},
      {"धुअाँ", "धुआँ"},         // अ then ा is drawn as आ
      {"धकेा", "धको"},           // े then ा is ो
      {"गडःंत", "गडंःत"},        // the visarga after the anusvara glyph
      {"क्\u200Cष12", "क्ष१२"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(FromLegacyDev(ToLegacyDev(c.word)), c.back) << c.word;
    EXPECT_EQ(text::toUtf8(afterTheFont(u32(c.word))), c.back) << c.word;
  }
}

TEST(DevRoundTrip, HindiWordList) { roundTripList("hi.txt", "hi"); }
TEST(DevRoundTrip, MarathiWordList) { roundTripList("mr.txt", "mr"); }
