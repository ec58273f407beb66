// The typed word lists under tests/data/words are known answers: each line is "keys<TAB>text",
// and compile() must give exactly that text for the file's language and engine. A file is
// "<lang>-<engine>.txt" for the languages with two engines, "<lang>.txt" (classic) for the rest.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "base/utf8.h"
#include "engines/engines.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path kWordsDir = fs::path(QOLU_TEST_DATA_DIR) / "words";

struct ListName {
  std::string lang, engine;
};

ListName listName(const std::string& stem) {
  std::size_t dash = stem.find('-');
  if (dash == std::string::npos) return {stem, "classic"};
  return {stem.substr(0, dash), stem.substr(dash + 1)};
}

std::string cpsOf(const std::u32string& s) { return cps(text::toUtf8(s)); }

// Checks every line of one list; each bad line is one failure naming "file:line" and the code
// points of keys, expected and actual text. Returns the number of lines read.
std::size_t checkList(const std::string& file, const std::string& content, const ListName& name) {
  std::size_t lineNo = 0, shown = 0, wrong = 0;
  auto fail = [&](const std::string& why) {
    ++wrong;
    if (++shown <= 25) ADD_FAILURE() << file << ":" << lineNo << ": " << why;
  };
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos ||
        line.find('\r') != std::string::npos || tab == 0) {
      fail("not \"keys<TAB>text\"");
      continue;
    }
    std::u32string keys, want;
    if (!text::decodeUtf8(std::string_view(line).substr(0, tab), keys) ||
        !text::decodeUtf8(std::string_view(line).substr(tab + 1), want)) {
      fail("not valid UTF-8");
      continue;
    }
    std::string got = engines::compile(keys, name.lang, name.engine);
    if (got != text::toUtf8(want))
      fail("keys " + cpsOf(keys) + "\n  expected " + cpsOf(want) + "\n  got      " + cps(got));
  }
  if (wrong > shown)
    ADD_FAILURE() << file << ": " << wrong << " lines wrong, the first " << shown << " shown";
  return lineNo;
}

std::vector<std::string> listStems() {
  std::vector<std::string> stems;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kWordsDir, ec))
    if (e.path().extension() == ".txt") stems.push_back(e.path().stem().string());
  std::sort(stems.begin(), stems.end());
  return stems;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class WordList : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(engines::initLayouts(), ""); }
};

}  // namespace

TEST_P(WordList, EveryLineGivesItsText) {
  const std::string file = GetParam() + ".txt";
  const ListName name = listName(GetParam());
  ASSERT_TRUE(catalog::known(name.lang)) << file << ": no such language";
  ASSERT_EQ(catalog::normalizeEngine(name.engine), name.engine) << file << ": no such engine";
  const std::string content = readAll(kWordsDir / file);
  ASSERT_FALSE(content.empty()) << file;
  EXPECT_EQ(content.back(), '\n') << file << ": last line has no LF";
  EXPECT_GT(checkList(file, content, name), 0u) << file;
}

INSTANTIATE_TEST_SUITE_P(Words, WordList, ::testing::ValuesIn(listStems()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(WordLists, EveryLanguageAndEngineHasAList) {
  // Without this, a missing or renamed folder would leave nothing to check and pass.
  std::vector<std::string> stems = listStems();
  ASSERT_FALSE(stems.empty()) << kWordsDir;
  for (std::string_view lang : catalog::kLangOrder) {
    bool any = std::any_of(stems.begin(), stems.end(),
                           [&](const std::string& s) { return listName(s).lang == lang; });
    EXPECT_TRUE(any) << "no word list for " << lang;
  }
}

TEST(WordLists, AWrongOrMalformedLineIsReportedByFileAndLine) {
  ASSERT_EQ(engines::initLayouts(), "");
  const ListName kn{"kn", "phonetic"};
  // The right answer passes; a wrong one names file, line and code points.
  EXPECT_EQ(checkList("x.txt", "kannaDa\tಕನ್ನಡ\n", kn), 1u);
  EXPECT_NONFATAL_FAILURE(checkList("x.txt", "kannaDa\tಕನ್ನಡ\nka\tಕಾ\n", kn),
                          "x.txt:2: keys U+006B U+0061\n  expected U+0C95 U+0CBE\n  got      U+0C95");
  // clang-format off
  const char* malformed[] = {
      "ka\n",             // no text column
      "ka\tಕ\tx\n",       // a third column
      "ka\tಕ\r\n",        // CRLF
      "\tಕ\n",            // no keys
      "ka\t\xff\n",       // not UTF-8
  };
  // clang-format on
  for (const char* line : malformed) EXPECT_NONFATAL_FAILURE(checkList("x.txt", line, kn), "x.txt:1: not");
}
