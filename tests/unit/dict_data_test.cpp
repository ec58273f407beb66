// The built-in word lists as the program carries them: the typing dictionaries
// ("dict/<code>.txt.z") and the common words ("common/<code>.txt").
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "assets/assets.h"
#include "mobile/mobile.h"
#include "test_util.h"

namespace {

constexpr char32_t ZWNJ = 0x200C, ZWJ = 0x200D;

struct Lang {
  const char* code;
  char32_t block;        // start of the language's Unicode block
  std::size_t min, max;  // dictionary size
  int common[3];         // common words per line
};

// clang-format off
const Lang kIndic[] = {
    {"kn", 0x0C80, 39000, 60000, {27, 25, 39}}, {"te", 0x0C00, 39000, 60000, {27, 21, 33}},
    {"ta", 0x0B80, 39000, 60000, {26, 17, 34}}, {"ml", 0x0D00, 39000, 60000, {23, 15, 32}},
    {"hi", 0x0900, 39000, 60000, {28, 18, 39}}, {"mr", 0x0900, 39000, 60000, {23, 16, 32}},
    {"ne", 0x0900, 39000, 60000, {18, 14, 31}}, {"bn", 0x0980, 39000, 60000, {22, 14, 28}},
    {"gu", 0x0A80, 39000, 60000, {20, 14, 30}}, {"pa", 0x0A00, 2000, 60000, {19, 14, 30}},
    {"or", 0x0B00, 1000, 60000, {18, 14, 28}},
};
// clang-format on

// gzip -> bytes; none when the data is not one complete gzip stream.
std::optional<std::string> gunzip(std::string_view in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[1 << 16];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// The lines of a text that ends with a line feed; none when it does not.
std::optional<std::vector<std::string>> lines(const std::string& text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

bool inBlock(char32_t c, char32_t block) { return c >= block && c < block + 0x80; }

// What is wrong with one dictionary word of an Indic language, or "" when nothing is.
std::string wordFault(const std::u32string& w, const Lang& l) {
  if (w.empty()) return "empty line";
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c < 0x80) return std::isalnum(int(c)) ? "Latin letter or digit" : "ASCII punctuation";
    if (l.block == 0x0C80 && c == 0x0CE6) return "Kannada digit zero for the anusvara";
    if (l.block == 0x0D00 && c == ZWJ && i >= 2 && w[i - 1] == 0x0D4D) return "old-style chillu";
    if (c == ZWNJ) {
      if (i + 1 == w.size()) return "trailing ZWNJ";
      continue;
    }
    if (!inBlock(c, l.block)) return "outside the script";
    if (!text::isLM(c)) return "digit or sign of the script";
  }
  if (text::category(w[0]) != "Lo") return "does not begin with a letter";
  return "";
}

// Length in code points, then code point order: the order of the list files (the Indic lists in
// two such runs: the words that a better-attested rival outdoes come last).
bool before(const std::u32string& a, const std::u32string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The order of an Indic list, which is before() but for two rules: in Malayalam a word ending in
// the chandrakkala takes the place of its spelling with the old final u sign, right before it;
// in Odia and Punjabi the words of one loose form trade places within their run (by their use in
// the sources, which the test cannot see), so each is compared as the word of its form that
// before() would put in its place. The second run starts where the length drops the most.
class listOrder {
 public:
  listOrder(const std::vector<std::u32string>& words, std::string_view code) {
    if (code == "or" || code == "pa") {
      std::size_t cut = words.size(), drop = 0;
      for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i - 1].size() > words[i].size() + drop)
          drop = words[i - 1].size() - words[i].size(), cut = i;
      std::map<std::pair<std::string, bool>, std::vector<std::size_t>> forms;
      for (std::size_t i = 0; i < words.size(); ++i) forms[{formOf(words[i]), i >= cut}].push_back(i);
      for (const auto& [form, at] : forms) {
        std::vector<std::u32string> sorted;
        for (std::size_t i : at) sorted.push_back(words[i]);
        std::sort(sorted.begin(), sorted.end(), before);
        for (std::size_t k = 0; k < at.size(); ++k) inPlaceOf_[words[at[k]]] = sorted[k];
      }
    }
    if (code != "ml") return;
    for (const std::u32string& w : words)
      if (!w.empty() && w.back() == kOldFinal) oldFinals_.insert(w);
  }
  bool operator()(const std::u32string& a0, const std::u32string& b0) const {
    const std::u32string &a = inPlaceOf(a0), &b = inPlaceOf(b0);
    return a.size() != b.size() ? a.size() < b.size() : place(a) < place(b);
  }

 private:
  // The loose form without its j and y, which the list tool reads otherwise in places (Odia's ya
  // as y, an initial ye as e), and without the joiners, which it keeps: so each of the tool's
  // forms, but for a few dozen Odia words with a joiner, lies within one of these.
  static std::string formOf(const std::u32string& w) {
    std::string form = mobile::looseOfWordIn(text::toUtf8(w), true);
    std::erase_if(form, [](char c) { return c == 'j' || c == 'y' || (unsigned char)c >= 0x80; });
    return form;
  }
  const std::u32string& inPlaceOf(const std::u32string& w) const {
    auto it = inPlaceOf_.find(w);
    return it == inPlaceOf_.end() ? w : it->second;
  }
  std::map<std::u32string, std::u32string> inPlaceOf_;
  static constexpr char32_t kOldFinal = 0x0D41, kChandrakkala = 0x0D4D;
  std::pair<std::u32string, int> place(const std::u32string& w) const {
    if (!w.empty() && w.back() == kChandrakkala) {
      std::u32string old = w;
      old.back() = kOldFinal;
      if (oldFinals_.count(old)) return {old, 0};
    }
    return {w, 1};
  }
  std::set<std::u32string> oldFinals_;
};

std::optional<std::vector<std::u32string>> readDict(const char* code) {
  std::string_view stored = assets::find(std::string("dict/") + code + ".txt.z");
  if (stored.empty()) {
    ADD_FAILURE() << code << ": no dictionary asset";
    return std::nullopt;
  }
  std::optional<std::string> text = gunzip(stored);
  if (!text) {
    ADD_FAILURE() << code << ": the dictionary is not gzip";
    return std::nullopt;
  }
  std::size_t bad = 0;
  if (!text::validUtf8(*text, &bad)) {
    ADD_FAILURE() << code << ": invalid UTF-8 at byte " << bad;
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> ls = lines(*text);
  if (!ls) {
    ADD_FAILURE() << code << ": the list does not end with a line feed";
    return std::nullopt;
  }
  std::vector<std::u32string> words;
  for (const std::string& s : *ls) words.push_back(text::fromUtf8(s));
  return words;
}

TEST(DictData, IndicDictionariesAreCleanOrderedWordLists) {
  for (const Lang& l : kIndic) {
    SCOPED_TRACE(l.code);
    std::optional<std::vector<std::u32string>> words = readDict(l.code);
    if (!words) continue;
    EXPECT_GE(words->size(), l.min);
    EXPECT_LE(words->size(), l.max);
    std::map<std::string, std::pair<int, std::string>> faults;  // kind -> count, first example
    std::set<std::u32string> seen;
    const listOrder inOrder(*words, l.code);
    int runs = 1;
    for (std::size_t i = 0; i < words->size(); ++i) {
      const std::u32string& w = (*words)[i];
      std::string fault = wordFault(w, l);
      if (fault.empty() && !seen.insert(w).second) fault = "repeated";
      if (fault.empty() && i > 0 && !inOrder((*words)[i - 1], w) && ++runs > 2)
        fault = "out of order (a third run)";
      if (fault.empty()) continue;
      auto& [count, example] = faults[fault];
      if (count++ == 0) example = "line " + std::to_string(i + 1) + ": " + cps(text::toUtf8(w));
    }
    for (const auto& [kind, f] : faults)
      ADD_FAILURE() << l.code << ": " << kind << ", " << f.first << " words, first at " << f.second;
  }
}

TEST(DictData, WordCountsAreListedWordsCommonestFirst) {
  for (const Lang& l : kIndic) {
    SCOPED_TRACE(l.code);
    const std::string_view stored = assets::find(std::string("freq/") + l.code + ".txt.z");
    ASSERT_FALSE(stored.empty()) << "no word counts";
    std::optional<std::string> text = gunzip(stored);
    ASSERT_TRUE(text) << "the counts are not gzip";
    std::optional<std::vector<std::string>> ls = lines(*text);
    ASSERT_TRUE(ls) << "the counts do not end with a line feed";
    std::optional<std::vector<std::u32string>> words = readDict(l.code);
    ASSERT_TRUE(words);
    const std::set<std::u32string> listed(words->begin(), words->end());
    // Running text of a few tens of thousands of words: a couple of thousand listed words.
    EXPECT_GE(ls->size(), 1500u);
    long last = -1, total = 0;
    for (const std::string& line : *ls) {
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line.size();
      const long n = std::stol(line.substr(tab + 1));
      EXPECT_GT(n, 0);
      if (last >= 0) {
        EXPECT_LE(n, last) << "not commonest first";
      }
      last = n;
      total += n;
      EXPECT_TRUE(listed.count(text::fromUtf8(line.substr(0, tab))))
          << "a count for an unlisted word: " << cps(line.substr(0, tab));
    }
    EXPECT_GE(total, 10000);
  }
}

TEST(DictData, FurtherDictionariesAreOrderedWordLists) {
  for (const char* code : {"ar", "de", "el", "en", "es", "fa", "fr", "he", "id", "it", "ko",
                           "nl", "pl", "pt", "ru", "si", "sv", "th", "tr", "uk", "vi"}) {
    SCOPED_TRACE(code);
    std::optional<std::vector<std::u32string>> words = readDict(code);
    if (!words) continue;
    EXPECT_GE(words->size(), 5000u);
    EXPECT_LE(words->size(), 60000u);
    std::size_t bad = 0, unordered = 0;
    for (std::size_t i = 0; i < words->size(); ++i) {
      const std::u32string& w = (*words)[i];
      if (w.empty() || !text::isLM(w[0])) ++bad;
      for (char32_t c : w)
        if (c < 0x80 && !std::isalpha(int(c)) && c != '\'') ++bad;
      if (i > 0 && !before((*words)[i - 1], w)) ++unordered;
    }
    EXPECT_EQ(bad, 0u) << "words with digits, punctuation or a leading mark";
    EXPECT_EQ(unordered, 0u);
  }
}

TEST(DictData, CommonWordsAreThreeLinesOfScriptWords) {
  for (const Lang& l : kIndic) {
    SCOPED_TRACE(l.code);
    std::string_view stored = assets::find(std::string("common/") + l.code + ".txt");
    ASSERT_FALSE(stored.empty()) << "no common words";
    std::optional<std::vector<std::string>> ls = lines(std::string(stored));
    ASSERT_TRUE(ls) << "the file does not end with a line feed";
    ASSERT_EQ(ls->size(), 3u);
    std::set<std::u32string> seen;
    std::vector<std::u32string> all;
    for (int n = 0; n < 3; ++n) {
      const std::string& line = (*ls)[n];
      EXPECT_TRUE(text::validUtf8(line)) << "line " << n + 1;
      EXPECT_EQ(line.find("  "), std::string::npos) << "line " << n + 1 << " has a double space";
      ASSERT_FALSE(line.empty());
      EXPECT_NE(line.front(), ' ');
      EXPECT_NE(line.back(), ' ');
      std::istringstream in(line);
      int count = 0;
      for (std::string word; in >> word; ++count) {
        std::u32string w = text::fromUtf8(word);
        for (char32_t c : w)
          EXPECT_TRUE(inBlock(c, l.block) || c == ZWJ || c == ZWNJ)
              << "line " << n + 1 << " word " << count + 1 << ": " << cps(word);
        EXPECT_TRUE(seen.insert(w).second) << "repeated: " << cps(word);
        all.push_back(w);
      }
      EXPECT_EQ(count, l.common[n]) << "words on line " << n + 1;
    }
    // The build tool adds the common words to the dictionary, ahead of its slips and outdone
    // words, so the list alone ranks them right too.
    std::optional<std::vector<std::u32string>> words = readDict(l.code);
    if (!words) continue;
    std::map<std::u32string, std::size_t> at;
    for (std::size_t i = 0; i < words->size(); ++i) at.emplace((*words)[i], i);
    const listOrder inOrder(*words, l.code);
    std::size_t firstRun = 1;
    while (firstRun < words->size() && inOrder((*words)[firstRun - 1], (*words)[firstRun])) ++firstRun;
    for (const std::u32string& w : all) {
      auto it = at.find(w);
      if (it == at.end())
        ADD_FAILURE() << "common word not in the dictionary: " << cps(text::toUtf8(w));
      else
        EXPECT_LT(it->second, firstRun) << "common word put last: " << cps(text::toUtf8(w));
    }
  }
}

// The repairs of the build tool, seen in its output: Tamil words whose final pulli the web list
// lost come back with it (and the bare forms go), the Tamil list keeps common web words that
// no spell list attests, and short Marathi words that two web corpora hold and that serve as
// stems survive while a broken-off lone letter or short-i syllable does not. Slips of web text
// one letter from a far better attested word go (ಓಂದು for ಒಂದು), so do Marathi short finals
// beside the standard long ones (कशि for कशी), and a Gurmukhi tippi on a long vowel is the bindi.
TEST(DictData, ToolRepairsKeepRealWordsAndDropDamagedOnes) {
  struct expect {
    const char* code;
    const char* word;
    bool present;
  };
  // clang-format off
  const expect cases[] = {
      {"ta", "காதல்", true},  {"ta", "காதல", false}, {"ta", "கடவுள்", true},
      {"ta", "கடவுள", false}, {"ta", "கால்", true},  {"ta", "காற்று", true},
      {"ta", "கீழே", true},   {"ta", "நல்ல", true},  {"ta", "என்ன", true},
      {"mr", "एक", true},      {"mr", "हे", true},     {"mr", "या", true},
      {"mr", "वर", true},      {"mr", "क", false},     {"mr", "दि", false},
      {"mr", "जि", false},     {"mr", "कशी", true},    {"mr", "कशि", false},
      {"kn", "ಒಂದು", true},    {"kn", "ಓಂದು", false},  {"pa", "ਮਾਂ", true},
      {"pa", "ਮਾ\u0A70", false},
  };
  // clang-format on
  std::map<std::string, std::set<std::u32string>> dicts;
  for (const expect& e : cases) {
    auto it = dicts.find(e.code);
    if (it == dicts.end()) {
      std::optional<std::vector<std::u32string>> words = readDict(e.code);
      if (!words) return;
      it = dicts.emplace(e.code, std::set<std::u32string>(words->begin(), words->end())).first;
    }
    EXPECT_EQ(it->second.count(text::fromUtf8(e.word)) == 1, e.present) << e.code << ": " << cps(e.word);
  }
}

// A misspelling of web text that shares its loose form with a far better attested word comes
// after it, so it loses the tie when both score the same.
TEST(DictData, OutdoneSpellingsComeAfterTheWordMeant) {
  struct expect {
    const char* code;
    const char* first;
    const char* later;
  };
  // clang-format off
  const expect cases[] = {
      {"kn", "ಕೆಳಗೆ", "ಕೆಲಗೆ"},
      {"gu", "આનંદ", "અનંદ"},
  };
  // clang-format on
  for (const expect& e : cases) {
    std::optional<std::vector<std::u32string>> words = readDict(e.code);
    if (!words) return;
    auto first = std::find(words->begin(), words->end(), text::fromUtf8(e.first));
    auto later = std::find(words->begin(), words->end(), text::fromUtf8(e.later));
    ASSERT_NE(first, words->end()) << e.code << ": " << cps(e.first);
    ASSERT_NE(later, words->end()) << e.code << ": " << cps(e.later);
    EXPECT_LT(first, later) << e.code << ": " << cps(e.first) << " should precede " << cps(e.later);
  }
}

}  // namespace
