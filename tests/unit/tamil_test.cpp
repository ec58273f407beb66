#include <gtest/gtest.h>

#include "engines/engines.h"
#include "test_util.h"

using engines::compileTamil;

namespace {

struct Case {
  const char* keys;
  const char* text;
};

void expectAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    std::string got = compileTamil(u32(c->keys));
    EXPECT_EQ(got, c->text) << c->keys << ": " << cps(got) << " vs " << cps(c->text);
  }
}
#define EXPECT_CASES(cases) expectAll(std::begin(cases), std::end(cases))

}  // namespace

TEST(TamilEngine, WordsAsUsersTypeThem) {
  // clang-format off
  Case cases[] = {
      {"vanakkam", "வனக்கம்"},     // n inside a word is ன
      {"vaNakkam", "வணக்கம்"},
      {"thamizh", "தமிழ்"},
      {"nanRi", "நன்றி"},          // word-initial n is ந, the second ன
      {"tamil", "தமில்"},          // word-initial t is த
      {"paattu", "பாட்டு"},        // t inside a word is ட
      {"indhiyaa", "இந்தியா"},     // n before dh is ந
      {"sri", "ஸ்ரீ"},             // no pulli
      {"sria", "ஸ்ரீஅ"},           // so a following a is independent
      {"q", "ஃ"},
      {"f", "ஃப்"},
      {"fa", "ஃப"},
      {"k t", "க் த்"},            // the space starts a new word
      {"kal", "கல்"},              // a final consonant keeps its pulli
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(TamilEngine, VowelsAfterConsonantsAndAlone) {
  // clang-format off
  Case cases[] = {
      {"a", "அ"}, {"aa", "ஆ"}, {"A", "ஆ"}, {"i", "இ"}, {"ii", "ஈ"}, {"ee", "ஈ"}, {"I", "ஈ"},
      {"u", "உ"}, {"uu", "ஊ"}, {"oo", "ஊ"}, {"U", "ஊ"}, {"e", "எ"}, {"E", "ஏ"}, {"o", "ஒ"},
      {"O", "ஓ"}, {"ai", "ஐ"}, {"au", "ஔ"},
      {"ka", "க"}, {"kaa", "கா"}, {"ki", "கி"}, {"kii", "கீ"}, {"ku", "கு"}, {"kuu", "கூ"},
      {"ke", "கெ"}, {"kE", "கே"}, {"ko", "கொ"}, {"kO", "கோ"}, {"kai", "கை"}, {"kau", "கௌ"},
      {"kaai", "காஇ"},              // aa first, then a vowel after a vowel is independent
      {"kaa", "கா"},
      {"kae", "கஎ"},
      {"qa", "ஃஅ"},                 // ஃ takes no vowel sign
      {"fi", "ஃபி"},
      {"ksha", "க்ஷ"},              // the pulli at the end goes, the inner one stays
      {"x", "க்ஸ்"},
      {"xa", "க்ஸ"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(TamilEngine, PositionRulesForTDAndN) {
  // clang-format off
  Case cases[] = {
      {"t", "த்"}, {"d", "த்"}, {"da", "த"},      // word start: த
      {"at", "அட்"}, {"ad", "அட்"},                // inside: ட
      {"T", "ட்"}, {"D", "ட்"},                    // capitals are always ட
      {"th", "த்"}, {"dh", "த்"}, {"Th", "ட்"}, {"Dh", "ட்"},
      {"n", "ந்"}, {"na", "ந"},
      {"an", "அன்"},
      {"anth", "அந்த்"}, {"andh", "அந்த்"},        // n before th or dh is ந
      {"ant", "அன்ட்"},                            // but not before t alone
      {"anTh", "அன்ட்"},                           // the check is case-sensitive
      {"n^", "ன்"}, {"an~", "அந்"},                // explicit choices
      {"ng", "ங்"}, {"nj", "ஞ்"}, {"N", "ண்"},
      {"a n", "அ ந்"}, {"a\tn", "அ\tந்"}, {"a\nt", "அ\nத்"},
      {"a.n", "அ.ன்"},                             // punctuation does not start a word
      {"a\\ n", "அ ன்"},                           // an escaped space is not a word break
      {"\\at", "aட்"},                              // an escaped letter ends the word start
      {"1t", "1ட்"},
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(TamilEngine, ConsonantTable) {
  // clang-format off
  Case cases[] = {
      {"ka", "க"}, {"ga", "க"}, {"ca", "ச"}, {"sa", "ச"}, {"cha", "ச"}, {"Sa", "ஸ"}, {"sha", "ஷ"},
      {"ja", "ஜ"}, {"zha", "ழ"}, {"pa", "ப"}, {"ba", "ப"}, {"ma", "ம"}, {"ya", "ய"}, {"ra", "ர"},
      {"Ra", "ற"}, {"la", "ல"}, {"La", "ள"}, {"va", "வ"}, {"wa", "வ"}, {"ha", "ஹ"},
      {"kka", "க்க"},
      {"srii", "ஸ்ரீஇ"},                // sri is whole: the i after it is independent
      {"sr", "ச்ர்"},                 // sri needs all three keys
  };
  // clang-format on
  EXPECT_CASES(cases);
}

TEST(TamilEngine, EscapesAndOtherCharacters) {
  // clang-format off
  Case cases[] = {
      {"\\k", "k"},
      {"k\\a", "க்a"},                // the escape does not reach back to the consonant
      {"k\\", "க்\\"},                // a lone backslash is copied
      {"\\\\", "\\"},
      {"2024", "2024"},
      {"k1a", "க்1அ"},                // a non-letter closes the consonant
      {"கa", "கஅ"},                   // non-ASCII is copied
      {"H", "H"},
      {"M|", "M|"},
      {"", ""},
  };
  // clang-format on
  EXPECT_CASES(cases);
}
