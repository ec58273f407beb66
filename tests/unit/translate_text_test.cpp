// The translators' pure rules: which answers count, the Google answer format, MyMemory's pieces,
// and URL escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "translate/escape.h"
#include "translate/translate.h"

namespace {

using translate::chunkText;
using translate::goodResult;
using translate::parseGoogle;

TEST(TranslateGoodResult, RejectsNoticesAndBlanks) {
  // clang-format off
  struct Case { const char* s; bool good; } cases[] = {
      {"ನಮಸ್ಕಾರ", true},
      {"  hello  ", true},
      {"", false},
      {" \t\n ", false},
      {"\u00a0\u3000", false},  // Unicode spaces only
      {"MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR TODAY.", false},
      {"mymemory warning: try again", false},  // any letter case
      {"You Used All your quota", false},
      {"QUERY LENGTH LIMIT EXCEEDED. MAX ALLOWED QUERY : 500 CHARS", false},
      {"INVALID LANGUAGE PAIR SPECIFIED. EXAMPLE: LANGPAIR=EN|IT", false},
      {"'AUTODETECT' IS AN INVALID SOURCE LANGUAGE . EXAMPLE: LANGPAIR=EN|IT", false},
      {"PLEASE SELECT TWO DISTINCT LANGUAGES", false},
      {"Max number of free requests reached", false},
      {"hello MyMemory Warning", false},  // anywhere in the text
      {"MYMEMORY", true},                  // part of a phrase is not the phrase
      {"autodetect is an invalid", true},  // the phrase includes the quotes
  };
  // clang-format on
  for (auto& c : cases) EXPECT_EQ(goodResult(c.s), c.good) << c.s;
}

TEST(TranslateParseGoogle, ConcatenatesSentencesAndReadsSource) {
  // clang-format off
  struct Case { const char* body; const char* text; const char* source; } cases[] = {
      {R"([[["Hallo Welt","Hello world",null,null,10]],null,"en",null,null,null,null,[]])", "Hallo Welt", "en"},
      // Two sentences and the transliteration row, whose first member is null.
      {R"([[["ನಮಸ್ಕಾರ. ","Hello. ",null,null,3],["ನೀವು ಹೇಗಿದ್ದೀರಿ?","How are you?",null,null,3],[null,null,"namaskāra. nīvu hēgiddīri?"]],null,"en"])",
       "ನಮಸ್ಕಾರ. ನೀವು ಹೇಗಿದ್ದೀರಿ?", "en"},
      {R"([[["a"],[],"x",[1],["b"]],null,5])", "ab", ""},  // only non-empty arrays led by a string; source not a string
      {R"([[["x"]]])", "x", ""},                           // no third element
      {R"([null,null,"de"])", "", "de"},                   // empty translation is not an error
      {R"(["not an array",null,"fr"])", "", "fr"},
  };
  // clang-format on
  for (auto& c : cases) {
    translate::result r = parseGoogle(c.body);
    EXPECT_TRUE(r.ok()) << c.body << ": " << r.error;
    EXPECT_EQ(r.text, c.text) << c.body;
    EXPECT_EQ(r.source, c.source) << c.body;
  }
}

TEST(TranslateParseGoogle, MalformedBodiesAreBadResponses) {
  for (const char* body : {"", "[]", "{}", "\"text\"", "[[[\"unterminated\"]]", "<html>429</html>", "null"}) {
    translate::result r = parseGoogle(body);
    EXPECT_EQ(r.error, translate::kBadResponse) << body;
    EXPECT_EQ(r.text, "") << body;
  }
}

std::size_t codePoints(const std::string& s) { return text::fromUtf8(s).size(); }

std::vector<std::size_t> sizes(const std::vector<std::string>& chunks) {
  std::vector<std::size_t> out;
  for (auto& c : chunks) out.push_back(codePoints(c));
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TranslateChunkText, CutsAtBreaksInTheBackHalf) {
  const std::string a449 = repeat("a", 449), a450 = repeat("a", 450);
  struct Case {
    const char* name;
    std::string text;
    int n;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"no break: 450, 450, 100", repeat("a", 1000), 450, {450, 450, 100}},
      {"exactly n stays whole", a450, 450, {450}},
      {"space at position n gives n+1", a450 + " " + repeat("b", 10), 450, {451, 10}},
      {"space at n-1", a449 + " " + repeat("b", 10), 450, {450, 10}},
      {"break at n/2+1 is used", repeat("a", 226) + "." + repeat("b", 300), 450, {227, 300}},
      {"break at n/2 is too early", repeat("a", 225) + "." + repeat("b", 300), 450, {450, 76}},
      {"latest break wins",
       repeat("a", 300) + " " + repeat("a", 100) + "\n" + repeat("b", 100),
       450,
       {402, 100}},
      {"danda is a break", repeat("ಕ", 440) + "।" + repeat("ಖ", 40), 450, {441, 40}},
      {"n of 1 still advances", "abc", 1, {1, 1, 1}},
  };
  for (auto& c : cases) {
    auto chunks = chunkText(c.text, c.n);
    EXPECT_EQ(sizes(chunks), c.sizes) << c.name;
    std::string joined;
    for (auto& ch : chunks) joined += ch;
    EXPECT_EQ(joined, c.text) << c.name << ": pieces must add up to the text";
  }
  EXPECT_TRUE(chunkText("", 450).empty());
  auto danda = chunkText(repeat("ಕ", 440) + "।" + repeat("ಖ", 40), 450);
  EXPECT_TRUE(danda[0].ends_with("।"));
}

// At each cut the source's own white space comes back, however the service trimmed or padded
// its answers; the text's two ends are the service's.
TEST(TranslateJoinChunks, KeepsTheWhiteSpaceOfEachCut) {
  // clang-format off
  struct Case { const char* name; std::vector<std::string> sources, pieces; std::string joined; } cases[] = {
      {"cut after a space", {"gamma. ", "alpha"}, {"GAMMA.", "ALPHA"}, "GAMMA. ALPHA"},
      {"cut after a full stop", {"gamma.", " alpha"}, {"GAMMA.", "ALPHA"}, "GAMMA. ALPHA"},
      {"cut after a line feed", {"one\n", "two"}, {"ONE", "TWO"}, "ONE\nTWO"},
      {"cut inside a word", {"abc", "def"}, {"ABC", "DEF"}, "ABCDEF"},
      {"answers that keep spaces are not doubled", {"gamma. ", "alpha"}, {"GAMMA.  ", " ALPHA"}, "GAMMA. ALPHA"},
      {"a space where the source had none goes", {"abc", "def"}, {"ABC ", " DEF"}, "ABCDEF"},
      {"Unicode spaces and a danda", {"ಒಂದು।", "\u00a0ಎರಡು "}, {"ONE।", "TWO"}, "ONE।\u00a0TWO"},
      {"the ends stay as answered", {" a ", "b ", "c "}, {" A ", "B", " C "}, " A B C "},
      {"one piece", {"hello "}, {" HI"}, " HI"},
  };
  // clang-format on
  for (auto& c : cases) EXPECT_EQ(translate::joinChunks(c.sources, c.pieces), c.joined) << c.name;
}

TEST(TranslateEscape, QueryAndPathForms) {
  // clang-format off
  struct Case { const char* in; const char* query; const char* path; } cases[] = {
      {"hello world", "hello+world", "hello%20world"},
      {"a&b=c+d", "a%26b%3Dc%2Bd", "a&b=c+d"},
      {"a/b?c#d%", "a%2Fb%3Fc%23d%25", "a%2Fb%3Fc%23d%25"},
      {"ಕ", "%E0%B2%95", "%E0%B2%95"},
      {"-_.~", "-_.~", "-_.~"},
      {"en|kn", "en%7Ckn", "en%7Ckn"},
      {"..", "..", "%2E%2E"},  // a dot segment would step up the path
      {".", ".", "%2E"},
      {"a..b", "a..b", "a..b"},
  };
  // clang-format on
  for (auto& c : cases) {
    EXPECT_EQ(translate::queryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(translate::pathEscape(c.in), c.path) << c.in;
  }
}

}  // namespace
