// Loose forms, the dictionary index and candidate ranking, on small fixture word lists.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engines/engines.h"
#include "mobile/mobile.h"
#include "test_util.h"

namespace {

using mobile::buildMobileIndex;
using mobile::mobileCandidates;
using Words = std::vector<std::string>;

// Restores the engine setting a test changed.
std::vector<mobile::wordNo> nums(std::span<const mobile::wordNo> s) { return {s.begin(), s.end()}; }

TEST(MobileLoose, RoughRomanisationOfWords) {
  // clang-format off
  struct Case { const char* word; bool north; const char* roman; } cases[] = {
      {"ಕನ್ನಡ", false, "kannada"},
      {"नमस्ते", true, "namaste"},
      {"कमल", true, "kamal"},     // no final a in the north
      {"ಕಮಲ", false, "kamala"},
      {"संगीत", true, "sangit"},   // anusvara is n in the north ...
      {"ಸಂಗೀತ", false, "samgita"},  // ... and m in the south
      {"ज़मीन", true, "jamin"},     // the nukta is skipped and still lets the inherent a through
      {"ज़रा", true, "jara"},       // precomposed nukta letter
      {"അവൻ", false, "avan"},      // chillu
      {"കൗ", false, "kau"},        // au length mark
      {"दुःख", true, "duhk"},       // visarga
      {"हँस", true, "hans"},        // candrabindu
      {"தமிழ்", false, "tamil"},    // retroflex l, final virama
      {"कX", true, "kx"},          // no inherent a before another script in the north,
      {"ಕX", false, "kax"},        // but there is in the south; Latin is lower-cased
      {"ऋषि", true, "rusi"},        // vowel letters
      {"ক১", true, "ka"},          // a digit writes nothing, but the consonant is not final
      {"ਪੰਜਾਬੀ", true, "panjabi"},  // the tippi is the nasal like the bindi
      {"ਮੁੰਡਾ", true, "munda"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(mobile::romanRough(c.word, c.north), c.roman) << c.word;
}

TEST(MobileLoose, LooseFormsOfKeysAndWords) {
  std::string (*collapse)(std::string_view) = [](std::string_view t) { return mobile::collapse(t); };
  std::string (*keepM)(std::string_view) = [](std::string_view t) { return mobile::collapse(t, false); };
  std::string (*looseNorm)(std::string_view) = [](std::string_view t) { return mobile::looseNorm(t); };
  // clang-format off
  struct Case { std::string (*f)(std::string_view); const char* in; const char* out; } cases[] = {
      {mobile::looseReplacer, "zhshchthdhkhghjhphbh", "lsctdkgjpb"},
      {mobile::looseReplacer, "fzqwx", "pjkvks"},
      {mobile::looseReplacer, "shh", "sh"},   // simultaneous: the h left over is not paired again
      {mobile::looseReplacer, "eee", "ie"},
      {mobile::looseReplacer, "aae", "ae"},   // aa is listed before ae
      {mobile::looseReplacer, "ooiiuuae", "uiue"},
      {mobile::looseReplacer, "ಕsh", "ಕs"},
      {collapse, "Kannada", "kanada"},
      {collapse, "ambaa", "anba"},    // m before a stop is n
      {collapse, "mmk", "mnk"},       // only the m right before the stop
      {collapse, "ಕಕ್ಕ", "ಕ್ಕ"},         // runs of code points, not of bytes
      {looseNorm, "yella", "el"},
      {looseNorm, "ye", "ye"},        // too short to lose its y
      {looseNorm, "aaa", "a"},        // one code point always stays
      {looseNorm, "ಕaa", "ಕ"},
      {mobile::skeleton, "namaskar", "nmskr"},
      {mobile::skeleton, "aeiou", ""},
      {mobile::skeleton, "banavav", "bnv"},   // a consonant again across a vowel: once
      {mobile::skeleton, "kakki", "k"},
      {keepM, "namka", "namka"},              // the m of a word whose vowel was left out
      {mobile::looseOfKeys, "Namaskara", "namaskar"},
      {mobile::looseOfKeys, "yella", "el"},
      {mobile::looseOfKeys, "SHaalaa", "sal"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.f(c.in), c.out) << c.in;

  EXPECT_EQ(mobile::looseOfWordIn("ಕನ್ನಡ", false), "kanad");
  EXPECT_EQ(mobile::looseOfWordIn("ಸಂಗೀತ", false), "sangit");
  EXPECT_EQ(mobile::looseFullOfWord("ಕನ್ನಡ", false), "kanada");
  // Typed keys and the word they mean meet in one loose form.
  EXPECT_EQ(mobile::looseOfKeys("kannadaa"), mobile::looseOfWordIn("ಕನ್ನಡ", false));
  EXPECT_EQ(mobile::looseOfKeys("sangeetha"), mobile::looseOfWordIn("ಸಂಗೀತ", false));
  EXPECT_EQ(mobile::looseOfKeys("namaste"), mobile::looseOfWordIn("नमस्ते", true));
}

std::string gzip(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every loose form a word is filed under: its own and those of the other spellings that apply.
std::set<std::string> looseFormsOf(std::string_view word, bool north, std::string_view lang = {}) {
  std::set<std::string> out{mobile::foldWord(mobile::looseOfWordIn(word, north), lang)};
  const unsigned variants = mobile::romanVariants(word, north);
  for (unsigned v = 1; v <= variants; ++v)
    if ((v & variants) == v) out.insert(mobile::foldWord(mobile::looseOfWordIn(word, north, v), lang));
  return out;
}

TEST(MobileLoose, PhoneTypingsMeetTheWordsOfEachScript) {
  // clang-format off
  struct Case { const char* keys; const char* lang; bool north; const char* word; } cases[] = {
      {"neengal", "ta", false, "நீங்கள்"},    // Tamil: one letter for k and g ...
      {"konjam", "ta", false, "கொஞ்சம்"},     // ... for c, j and s
      {"sapadu", "ta", false, "சாப்பாடு"},    // ... for t and d
      {"matrum", "ta", false, "மற்றும்"},      // ற்ற is "tr"
      {"nandri", "ta", false, "நன்றி"},       // ன்ற is "ndr"
      {"ente", "ml", false, "എന്റെ"},         // Malayalam as said: ന്റ "nt"
      {"enre", "ml", false, "എന്റെ"},         // or letter by letter
      {"kaattu", "ml", false, "കാറ്റ്"},       // റ്റ "tt", and the u after a final bare consonant
      {"undu", "ml", false, "ഉണ്ട്"},          // ണ്ട "nd"
      {"njan", "ml", false, "ഞാൻ"},            // ഞ "nj"
      {"ningal", "ml", false, "നിങ്ങൾ"},       // ങ്ങ "ng" ...
      {"ninal", "ml", false, "നിങ്ങൾ"},        // ... or n
      {"jao", "bn", true, "যাও"},              // the Bengali ya is j
      {"bari", "bn", true, "বাড়ি"},            // its flapped r is r
      {"ebong", "bn", true, "এবং"},            // its anusvara ng
      {"kori", "bn", true, "করি"},             // the inherent vowel as o
      {"hu", "gu", true, "હું"},               // nasal marks left out in the north
      {"nahi", "hi", true, "नहीं"},
      {"nahin", "hi", true, "नहीं"},
      {"chhe", "gu", true, "છે"},              // chh is one letter
      {"sansara", "kn", false, "ಸಂಸಾರ"},       // a southern anusvara before a non-stop: n ...
      {"samsara", "kn", false, "ಸಂಸಾರ"},       // ... or m
      {"onru", "ta", false, "ஒன்று"},          // ன்ற as said, "nr"
      {"evide", "ml", false, "എവിടെ"},         // a lone ട is said d ...
      {"veedu", "ml", false, "വീട്"},
      {"kuttam", "ml", false, "കുട്ടം"},        // ... a doubled one t
      {"dhanyabad", "ne", true, "धन्यवाद"},    // the Nepali va is b
      {"valo", "bn", true, "ভালো"},            // Bengali typists write v for bh
      {"ansh", "bn", true, "অংশ"},             // the Bengali anusvara as said, n
      {"bara", "hi", true, "बड़ा"},             // a flapped r typed r ...
      {"bada", "hi", true, "बड़ा"},             // ... or d
      {"gurika", "or", true, "ଗୁଡ଼ିକ"},
      {"gupu", "kn", false, "ಗುಂಪು"},          // a southern anusvara left out
      {"chithra", "ml", false, "ചിത്രം"},
      {"yadi", "bn", true, "যদি"},             // the Bengali ya letter by letter, y alone ...
      {"bjobohar", "bn", true, "ব্যবহার"},     // ... and j in a conjunct
      {"karyakram", "bn", true, "কার্যক্রম"},
      {"maram", "ta", false, "மாற்றம்"},       // ற்ற letter by letter, "rr"
      {"ningngal", "ml", false, "നിങ്ങൾ"},     // ങ്ങ typed letter by letter
      {"ningnal", "ml", false, "നിങ്ങൾ"},
      {"njnjan", "ml", false, "ഞ്ഞാൻ"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(looseFormsOf(c.word, c.north, c.lang).count(mobile::looseOfKeysIn(c.keys, c.lang)), 1u)
        << c.keys << " " << c.word;
  }
  // The finer spelling squeezes doubled letters, never the repeated bytes of one character.
  EXPECT_EQ(mobile::fineOfKeys("bhaat\xEB\xBF\xBF"), "bhAt\xEB\xBF\xBF");
  EXPECT_EQ(mobile::fineOfKeys("chhotta"), "Cota");
  // Only Tamil folds the keys; the learnt words are filed under the unfolded form.
  EXPECT_EQ(mobile::looseOfKeysIn("gadi", "ta"), "kati");
  EXPECT_EQ(mobile::looseOfKeysIn("gadi", "hi"), "gadi");
  EXPECT_EQ(mobile::looseOfKeys("gadi"), "gadi");
  // A Malayalam word without a final bare consonant has no u to add; a southern anusvara before
  // a stop is n or left out, before another consonant m, n or left out.
  EXPECT_EQ(looseFormsOf("മല", false).size(), 1u);
  EXPECT_EQ(looseFormsOf("ಸಂಗೀತ", false), (std::set<std::string>{"sangit", "sagit"}));
  EXPECT_EQ(looseFormsOf("ಸಂಸಾರ", false), (std::set<std::string>{"samsar", "sansar", "sasar"}));
  // The keys fold a doubled ങ്ങ only in Malayalam.
  EXPECT_EQ(mobile::looseOfKeysIn("angngal", "kn"), "angngal");
}

TEST(MobileLoose, FormatCharactersNeverReachTheLooseForms) {
  // A joiner or non-joiner only changes how a conjunct is drawn (क्‌ष, old-style chillus), a
  // soft hyphen or byte-order mark how the text is handled: each form equals the one without.
  // clang-format off
  struct Case { const char* with; const char* without; bool north; } cases[] = {
      {"क्\u200Cष", "क्ष", true},
      {"अवन्\u200D", "अवन्", true},
      {"അവന്\u200D", "അവന്", false},
      {"ಕನ್ನ\u00ADಡ", "ಕನ್ನಡ", false},
      {"\uFEFFরাম\u200B", "রাম", true},
      {"ক\u200D্\u200Dষ", "ক্ষ", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(looseFormsOf(c.with, c.north), looseFormsOf(c.without, c.north)) << c.without;
    EXPECT_EQ(mobile::romanVariants(c.with, c.north), mobile::romanVariants(c.without, c.north)) << c.without;
    EXPECT_EQ(mobile::fineOfWord(c.with, c.north), mobile::fineOfWord(c.without, c.north)) << c.without;
    for (unsigned v = 0; v < mobile::kVariantCount; ++v)
      for (char ch : mobile::looseFullOfWord(c.with, c.north, v))
        EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << c.without;
  }
  // A listed word with a joiner is found as the word without would be.
  const mobile::mobileIndex ml = buildMobileIndex("അവന്\u200D\n", "ml", "");
  EXPECT_EQ(mobileCandidates(&ml, "avan", "x", 1), (Words{"അവന്\u200D"}));
}

TEST(MobileDict, GzipOrPlainWordLists) {
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "ಕನ್ನಡ\nನಮಸ್ಕಾರ\n";  // inflates past the first guess
  EXPECT_EQ(mobile::inflateOrPlain(gzip(list)), list);
  EXPECT_EQ(mobile::inflateOrPlain(gzip("ಒಂದು\n") + gzip("ಎರಡು\n")), "ಒಂದು\nಎರಡು\n");
  EXPECT_EQ(mobile::inflateOrPlain("ಕನ್ನಡ\nಮನೆ\n"), "ಕನ್ನಡ\nಮನೆ\n");
  // Damaged gzip is kept as it is stored.
  const std::string cut = gzip(list).substr(0, 40);
  EXPECT_EQ(mobile::inflateOrPlain(cut), cut);
  std::string flipped = gzip("ಕನ್ನಡ\n");
  flipped[flipped.size() - 3] ^= 0x55;  // length trailer
  EXPECT_EQ(mobile::inflateOrPlain(flipped), flipped);
  EXPECT_EQ(mobile::readDict("zz"), "");
}

TEST(MobileIndex, CommonWordsFirstOtherEntriesSkipped) {
  const char* common = "ನಾನು ನನ್ನ\nಹೌದು ಇಲ್ಲ\nಮನೆ ನಮಸ್ಕಾರ\n";
  const char* dict = "ನಮಸ್ಕಾರ\nhello\n\n123\r\nಕನ್ನಡ\r\nಕ\xFF\n-ಕನ್ನಡ\n";
  const mobile::mobileIndex idx = buildMobileIndex(dict, "kn", common);
  EXPECT_FALSE(idx.north);
  EXPECT_EQ(idx.common.size(), 6u);
  EXPECT_TRUE(idx.common.count("ನಮಸ್ಕಾರ"));
  Words words;
  for (std::size_t n = 0; n < idx.words.size(); ++n) words.emplace_back(idx.words[n]);
  EXPECT_EQ(words, (Words{"ನಾನು", "ನನ್ನ", "ಹೌದು", "ಇಲ್ಲ", "ಮನೆ", "ನಮಸ್ಕಾರ", "ನಮಸ್ಕಾರ", "ಕನ್ನಡ"}));
  // The common word that the dictionary holds again is indexed under both numbers.
  EXPECT_EQ(nums(idx.loose.find("namaskar")), (std::vector<mobile::wordNo>{5, 6}));
  EXPECT_EQ(nums(idx.loose.find("kanad")), (std::vector<mobile::wordNo>{7}));
  EXPECT_EQ(nums(idx.loose.find("nan")), (std::vector<mobile::wordNo>{1}));
  EXPECT_EQ(nums(idx.skel.find("nmskr")), (std::vector<mobile::wordNo>{5, 6}));
  EXPECT_EQ(nums(idx.skel.find("knd")), (std::vector<mobile::wordNo>{7}));
  EXPECT_TRUE(idx.loose.find("kannada").empty());
  EXPECT_TRUE(idx.loose.find("").empty());

  EXPECT_TRUE(buildMobileIndex("", "hi", "").north);
  EXPECT_TRUE(buildMobileIndex("", "or", "").north);
  EXPECT_FALSE(buildMobileIndex("", "ta", "").north);
  EXPECT_EQ(buildMobileIndex("", "kn", "").words.size(), 0u);
}

TEST(MobileIndex, BucketsKeepTheFirstWordsUpToTheirCaps) {
  // Sixteen spellings of loose "kan", then 26 words of skeleton "kn".
  std::string dict;
  for (const char* a : {"ಕ", "ಖ", "ಕಾ", "ಖಾ"})
    for (const char* b : {"ನ", "ಣ", "ನಾ", "ಣಾ"}) dict += std::string(a) + b + "\n";
  const mobile::mobileIndex idx = buildMobileIndex(dict, "kn", "");
  ASSERT_EQ(idx.words.size(), 16u);
  std::vector<mobile::wordNo> all16;
  for (mobile::wordNo n = 0; n < 16; ++n) all16.push_back(n);
  EXPECT_EQ(nums(idx.loose.find("kan")), std::vector<mobile::wordNo>(all16.begin(), all16.begin() + 12));
  EXPECT_EQ(nums(idx.skel.find("kn")), all16);

  std::string many;
  for (const char* a : {"", "ಿ", "ು", "ೆ", "ೊ"})
    for (const char* b : {"", "ಿ", "ು", "ೆ", "ೊ"}) many += std::string("ಕ") + a + "ನ" + b + "\n";
  many += "ಕಾನಿ\n";
  const mobile::mobileIndex sk = buildMobileIndex(many, "kn", "");
  ASSERT_EQ(sk.words.size(), 26u);
  std::vector<mobile::wordNo> first24;
  for (mobile::wordNo n = 0; n < 24; ++n) first24.push_back(n);
  EXPECT_EQ(nums(sk.skel.find("kn")), first24);
  // ಕಾನಿ, past the skeleton's cap, still has its place under its loose form beside ಕನಿ.
  EXPECT_EQ(nums(sk.loose.find("kani")), (std::vector<mobile::wordNo>{1, 25}));

  // A word whose skeleton has a y is filed under it without the y too, and only such a word.
  const mobile::mobileIndex y = buildMobileIndex("ಸೇಯ್\nಸೇ\nಪ್ಯಾರ\n", "kn", "");
  EXPECT_EQ(nums(y.skelNoY.find("s")), (std::vector<mobile::wordNo>{0}));
  EXPECT_EQ(nums(y.skelNoY.find("pr")), (std::vector<mobile::wordNo>{2}));
  EXPECT_EQ(nums(y.skel.find("s")), (std::vector<mobile::wordNo>{1}));
}

TEST(MobileIndex, WordCountsAreKeptAndUsedWordsTakeTheCappedPlacesFirst) {
  // Sixteen spellings of loose "kan" (the bucket keeps 12); the last one is used by running text.
  std::string dict;
  for (const char* a : {"ಕ", "ಖ", "ಕಾ", "ಖಾ"})
    for (const char* b : {"ನ", "ಣ", "ನಾ", "ಣಾ"}) dict += std::string(a) + b + "\n";
  const std::string counts = "ಖಾಣಾ\t7\nಕನ\tx\nಇಲ್ಲ\t3\n\t5\nಕಣ\t0\n";
  const mobile::mobileIndex idx = buildMobileIndex(dict, "kn", "", counts);
  ASSERT_EQ(idx.words.size(), 16u);
  EXPECT_EQ(idx.usesOf(15), 7u);
  EXPECT_EQ(idx.usesOf(0), 0u);  // "x" is no count
  EXPECT_EQ(idx.usesOf(1), 0u);  // nor is 0
  const std::vector<mobile::wordNo> kan = nums(idx.loose.find("kan"));
  ASSERT_EQ(kan.size(), 12u);
  EXPECT_EQ(kan[0], 15u);
  EXPECT_EQ(kan[1], 0u);
  // Without counts nothing is kept per word.
  EXPECT_TRUE(buildMobileIndex(dict, "kn", "").uses.empty());
}

TEST(MobileRank, WordCountsBreakTiesButNeverOutvoteTheKeys) {
  // ಡನ and ದನ read alike in every spelling: word order decides, unless running text uses one.
  const std::string dict = "ಡನ\nದನ\nದಿನ\nದಾನ\n";
  const mobile::mobileIndex plain = buildMobileIndex(dict, "kn", "");
  EXPECT_EQ(mobileCandidates(&plain, "dana", "x", 2), (Words{"ಡನ", "ದನ"}));
  const mobile::mobileIndex counted = buildMobileIndex(dict, "kn", "", "ದನ\t3\nದಿನ\t60000\n");
  // ದಿನ, however often used, is an edit away from the keys: it stays behind them all.
  EXPECT_EQ(mobileCandidates(&counted, "dana", "x", 4), (Words{"ದನ", "ಡನ", "ದಾನ", "ದಿನ"}));
  EXPECT_EQ(mobileCandidates(&counted, "dina", "x", 1), (Words{"ದಿನ"}));
  // A long vowel typed short is no edit in either spelling: the count decides.
  const mobile::mobileIndex longA = buildMobileIndex(dict, "kn", "", "ದಾನ\t400\n");
  EXPECT_EQ(mobileCandidates(&longA, "dana", "x", 1), (Words{"ದಾನ"}));
}

TEST(MobileRank, AYTypedOrLeftOutStillReachesTheWord) {
  // sei → ಸೇಯ್ (skeleton sy), pyar → ಪಿಯಾರ (skeleton pr): the y-less skeleton meets both ways.
  const mobile::mobileIndex idx = buildMobileIndex("ಸೇಯ್\nಪಿಯಾರ\nಸೇ\n", "kn", "");
  EXPECT_EQ(mobileCandidates(&idx, "sei", "x", 1), (Words{"ಸೇಯ್"}));
  EXPECT_EQ(mobileCandidates(&idx, "pyar", "x", 1), (Words{"ಪಿಯಾರ"}));
  // Still only words close to the keys: "sayayi" shares the y-less skeleton s with ಸೇಯ್ and ಸೇ
  // but is four edits from either.
  EXPECT_EQ(mobileCandidates(&idx, "sayayi", "x", 3), (Words{"x"}));
}

TEST(MobileRank, TheUsualSpellingWinsOverALessUsualOne) {
  // "maram" spells மரம் as it is usually typed, and மாற்றம், listed first, only letter by letter
  // (ற்ற "rr"): மரம் comes first. Likewise a southern word typed without its anusvara gives way to
  // one that has none, and the word with it still comes when there is no other.
  const mobile::mobileIndex ta = buildMobileIndex("மாற்றம்\nமரம்\n", "ta", "");
  EXPECT_EQ(mobileCandidates(&ta, "maram", "x", 2), (Words{"மரம்", "மாற்றம்"}));
  EXPECT_EQ(mobileCandidates(&ta, "matram", "x", 1), (Words{"மாற்றம்"}));
  const mobile::mobileIndex kn = buildMobileIndex("ಗುಂಪು\nಗುಪು\n", "kn", "", "ಗುಂಪು\t30\nಗುಪು\t20\n");
  EXPECT_EQ(mobileCandidates(&kn, "gupu", "x", 2), (Words{"ಗುಪು", "ಗುಂಪು"}));
  EXPECT_EQ(mobileCandidates(&kn, "gumpu", "x", 1), (Words{"ಗುಂಪು"}));
  const mobile::mobileIndex alone = buildMobileIndex("ಗುಂಪು\n", "kn", "");
  EXPECT_EQ(mobileCandidates(&alone, "gupu", "x", 1), (Words{"ಗುಂಪು"}));
}

TEST(MobileRank, AVowelLeftOutInsideAWordStillReachesIt) {
  // नामक typed "namka": the m meets the k, yet it is no anusvara. બનાવવા typed "banawva": the two
  // v meet and are typed as one.
  const mobile::mobileIndex hi = buildMobileIndex("नामक\n", "hi", "");
  EXPECT_EQ(mobileCandidates(&hi, "namka", "x", 2), (Words{"नामक", "x"}));
  const mobile::mobileIndex gu = buildMobileIndex("બનાવવા\n", "gu", "");
  EXPECT_EQ(mobileCandidates(&gu, "banawva", "x", 2), (Words{"બનાવવા", "x"}));
}

TEST(MobileRank, ThePhoneticTextCountsForTheWordsThatAddOnlyMarksNoKeySpells) {
  // No key spells the addak, so the phonetic text ਵਿਚ stands for ਵਿੱਚ too, and the count decides.
  const mobile::mobileIndex pa = buildMobileIndex("ਵਿਚ\nਵਿੱਚ\n", "pa", "", "ਵਿਚ\t3\nਵਿੱਚ\t500\n");
  EXPECT_EQ(mobileCandidates(&pa, "vich", "ਵਿਚ", 2), (Words{"ਵਿੱਚ", "ਵਿਚ"}));
  // Keys that spelt a nukta ("z") meant it: the text's nukta must be in the word.
  const mobile::mobileIndex hi = buildMobileIndex("हजार\nहज़ार\n", "hi", "", "हजार\t5\nहज़ार\t3\n");
  EXPECT_EQ(mobileCandidates(&hi, "hazaar", "हज़ार", 1), (Words{"हज़ार"}));
  // The Bengali য় is a letter of its own, not য with a mark: the text যন stands for itself only.
  const mobile::mobileIndex bn = buildMobileIndex("য়ন\nযন\n", "bn", "", "যন\t3\nয়ন\t3\n");
  EXPECT_EQ(mobileCandidates(&bn, "yan", "যন", 1), (Words{"যন"}));
}

TEST(MobileRank, OdiaPhoneticTextStandsForEveryVowelLength) {
  // Odia says no vowel long or short, so the engine's short i, u or inherent vowel stands for the
  // long i, u or aa sign too: the words tie and a little use decides. Bengali keeps the lengths.
  struct Case {
    const char *lang, *words, *counts, *keys, *phon, *best;
  } cases[] = {
      {"or", "ଅଖି\nଆଖି\n", "ଆଖି\t2\n", "akhi", "ଅଖି", "ଆଖି"},
      {"or", "ଧିରେ\nଧୀରେ\n", "ଧୀରେ\t2\n", "dhire", "ଧିରେ", "ଧୀରେ"},
      {"or", "ପଞ୍ଚ\nପାଞ୍ଚ\n", "ପାଞ୍ଚ\t2\n", "pancha", "ପଞ୍ଚ", "ପାଞ୍ଚ"},
      {"or", "ହେଲ\nହେଲା\n", "ହେଲା\t2\n", "hela", "ହେଲ", "ହେଲା"},
      // Only that way round: a long vowel typed stays long.
      {"or", "ଆଖି\nଅଖି\n", "ଅଖି\t2\n", "aakhi", "ଆଖି", "ଆଖି"},
      {"bn", "অখি\nআখি\n", "আখি\t2\n", "akhi", "অখি", "অখি"},
  };
  for (const Case& c : cases) {
    const mobile::mobileIndex idx = buildMobileIndex(c.words, c.lang, "", c.counts);
    EXPECT_EQ(mobileCandidates(&idx, c.keys, c.phon, 1), (Words{c.best})) << c.keys;
  }
}

TEST(MobileIndex, LessUsualSpellingsTakeBucketPlacesLast) {
  // Thirteen words of loose "kat" as they are spelt, and ಕಂಟ, whose "kat" is its anusvara left
  // out: first in the list and used, it still comes after every usual "kat" and falls off the cap.
  std::string dict = "ಕಂಟ\n";
  for (const char* a : {"ಕ", "ಖ", "ಕಾ", "ಖಾ"})
    for (const char* b : {"ಟ", "ತ", "ಟಾ"}) dict += std::string(a) + b + "\n";
  dict += "ಕಥ\n";
  const mobile::mobileIndex idx = buildMobileIndex(dict, "kn", "", "ಕಂಟ\t50\n");
  ASSERT_EQ(idx.words.size(), 14u);
  const std::vector<mobile::wordNo> kat = nums(idx.loose.find("kat"));
  ASSERT_EQ(kat.size(), mobile::kLooseCap);
  EXPECT_EQ(std::count(kat.begin(), kat.end(), 0u), 0);
  EXPECT_EQ(nums(idx.loose.find("kant")), (std::vector<mobile::wordNo>{0}));
  // With room to spare it is there, after the usual ones.
  const mobile::mobileIndex few = buildMobileIndex("ಕಂಟ\nಕಟ\n", "kn", "", "ಕಂಟ\t50\n");
  EXPECT_EQ(nums(few.loose.find("kat")), (std::vector<mobile::wordNo>{1, 0}));
}

TEST(MobileRank, AspiratesAndLongVowelsBreakNearTies) {
  const mobile::mobileIndex bn = buildMobileIndex("বাত\nভাত\nবত\n", "bn", "");
  EXPECT_EQ(mobileCandidates(&bn, "bhat", "x", 1), (Words{"ভাত"}));
  EXPECT_EQ(mobileCandidates(&bn, "baat", "x", 1), (Words{"বাত"}));
  // A short vowel typed for a long one costs nothing (word order decides); a missing h does, if
  // less than an h typed where the word has none: running text that uses ভাত more brings it first
  // for "bat", and never বাত for "bhat".
  EXPECT_EQ(mobileCandidates(&bn, "bat", "x", 3), (Words{"বাত", "বত", "ভাত"}));
  const mobile::mobileIndex used = buildMobileIndex("বাত\nভাত\n", "bn", "", "বাত\t3\nভাত\t200\n");
  EXPECT_EQ(mobileCandidates(&used, "bat", "x", 1), (Words{"ভাত"}));
  const mobile::mobileIndex usedB = buildMobileIndex("বাত\nভাত\n", "bn", "", "বাত\t200\nভাত\t3\n");
  EXPECT_EQ(mobileCandidates(&usedB, "bhat", "x", 1), (Words{"ভাত"}));
  // Odia often says the final vowel: a typed final a is no edit, and no a is none either.
  const mobile::mobileIndex od = buildMobileIndex("ଭଲୁ\nଭଲ\n", "or", "");
  EXPECT_EQ(mobileCandidates(&od, "bhala", "x", 1), (Words{"ଭଲ"}));
  EXPECT_EQ(mobileCandidates(&od, "bhal", "x", 1), (Words{"ଭଲ"}));
  EXPECT_EQ(mobileCandidates(&od, "bhalu", "x", 1), (Words{"ଭଲୁ"}));
  // In the finer spelling too: "bhata" is as near ଭାତ as ଭତା, and a little use decides.
  const mobile::mobileIndex rice = buildMobileIndex("ଭତା\nଭାତ\n", "or", "", "ଭାତ\t2\n");
  EXPECT_EQ(mobileCandidates(&rice, "bhata", "x", 1), (Words{"ଭାତ"}));
  EXPECT_EQ(mobileCandidates(&rice, "bhat", "x", 1), (Words{"ଭାତ"}));
  // A Malayalam final bare consonant is said with a u: ചോറ് and ചോറു are equally near "choru",
  // and the list order decides.
  for (const Words& order : {Words{"ചോറ്", "ചോറു"}, Words{"ചോറു", "ചോറ്"}}) {
    const mobile::mobileIndex ml = buildMobileIndex(order[0] + "\n" + order[1] + "\n", "ml", "");
    EXPECT_EQ(mobileCandidates(&ml, "choru", "x", 1), (Words{order[0]}));
  }
}

TEST(MobileRank, EditDistance) {
  // clang-format off
  struct Case { const char* a; const char* b; int d; } cases[] = {
      {"abcd", "xbcde", 2}, {"kamal", "", 5}, {"", "kamal", 5}, {"", "", 0},
      {"kamla", "kamal", 2}, {"ಕನ", "ಕಣ", 1}, {"sitting", "kitten", 3},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(mobile::levRunes(u32(c.a), u32(c.b)), c.d) << c.a << " " << c.b;
  // Longer than the stack rows.
  EXPECT_EQ(mobile::levRunes(std::u32string(100, U'a'), std::u32string(90, U'b')), 100);
  EXPECT_EQ(mobile::levRunes(std::u32string(100, U'a') + U"x", std::u32string(100, U'a')), 1);
}

TEST(MobileRank, ShortEAndOAreLongOnlyInTheSouth) {
  EXPECT_EQ(mobile::mobilePhon(u32("namaskara"), "kn", "mobile"), "ನಮಸ್ಕರ");
  EXPECT_EQ(mobile::mobilePhon(u32("kelasa"), "kn", "mobile"), "ಕೇಲಸ");
  EXPECT_EQ(mobile::mobilePhon(u32("keelasa"), "kn", "mobile"), "ಕೀಲಸ");
  EXPECT_EQ(mobile::mobilePhon(u32("kelasa"), "kn", "mobile"),
            engines::compile(u32("kElasa"), "kn", "mobile"));
  EXPECT_EQ(mobile::mobilePhon(u32("mooru"), "kn", "mobile"), engines::compile(u32("mooru"), "kn", "mobile"));
  EXPECT_EQ(mobile::mobilePhon(u32("pesu"), "ta", "mobile"), engines::compile(u32("pEsu"), "ta", "mobile"));
  EXPECT_EQ(mobile::mobilePhon(u32("bolo"), "te", "mobile"), engines::compile(u32("bOlO"), "te", "mobile"));
  EXPECT_EQ(mobile::mobilePhon(u32("kelo"), "hi", "mobile"), engines::compile(u32("kelo"), "hi", "mobile"));
}

// Rows: keys, phon passed in, the expected list (phon included where the ranking appends it).
struct RankCase {
  const char* keys;
  const char* phon;
  Words want;
};

void expectRanking(const mobile::mobileIndex& idx, const RankCase& c, int max = 8) {
  EXPECT_EQ(mobileCandidates(&idx, c.keys, c.phon, max), c.want) << c.keys;
}

TEST(MobileRank, CommonWordsAndThePhoneticTextWin) {
  const mobile::mobileIndex kn = buildMobileIndex("ನಮಸ್ಕರ\nನಮಸ್ಕಾರ\n", "kn", "ನಾನು ನಮಸ್ಕಾರ\n");
  // namaskara: the common word scores 0 - 2, the phonetic text 0 - 0.6; both listed once.
  expectRanking(kn, {"namaskara", "ನಮಸ್ಕರ", {"ನಮಸ್ಕಾರ", "ನಮಸ್ಕರ"}});
  expectRanking(kn, {"namaskara", "ನಮಸ್ಕರ", {"ನಮಸ್ಕಾರ"}}, 1);
  // A word with one edit more still wins for being common.
  expectRanking(kn, {"namaskar", "ನಮಸ್ಕರ್", {"ನಮಸ್ಕಾರ", "ನಮಸ್ಕರ", "ನಮಸ್ಕರ್"}});

  const mobile::mobileIndex hi = buildMobileIndex("कामल\nकमल\n", "hi", "");
  // Both are at distance 0 (a short vowel typed for a long one is no edit, even in the finer
  // spelling): word order decides, unless one of them is the phonetic text or long keys were typed.
  expectRanking(hi, {"kamal", "x", {"कामल", "कमल", "x"}});
  expectRanking(hi, {"kamal", "कमल", {"कमल", "कामल"}});
  expectRanking(hi, {"kaamal", "कामल", {"कामल", "कमल"}});
}

TEST(MobileRank, SkeletonWordsComeWithinTheDistanceAndAfterLooseOnes) {
  // kamli: loose bucket holds कम्ली (distance 0) and कम्लिअ (1); the skeleton kml adds कमली (1 + 0.8)
  // and कमल (2 + 0.8) but not किमुले, whose loose form is 3 edits away (the limit is 5/4 + 1 = 2).
  const mobile::mobileIndex hi = buildMobileIndex("कमल\nकमली\nकम्लिअ\nकम्ली\nकिमुले\n", "hi", "");
  expectRanking(hi, {"kamli", "x", {"कम्ली", "कम्लिअ", "कमली", "कमल", "x"}});
  // kamla: only skeleton words; कमल and कमोली tie at 2 + 0.8 and keep word order.
  const mobile::mobileIndex hi2 = buildMobileIndex("कमल\nकमोली\nकिमुले\n", "hi", "");
  expectRanking(hi2, {"kamla", "कमला", {"कमल", "कमोली", "कमला"}});
  expectRanking(hi2, {"kamla", "कमला", {"कमल", "कमोली"}}, 2);
}

TEST(MobileRank, LargeTiesKeepWordOrder) {
  // 32 spellings that all read "danalada", in the loose and the finer spelling alike: the loose
  // bucket keeps the first 12 (score 0), the skeleton bucket adds the next 12 (score 0.8). Enough
  // equal scores for a sort that ignores the word numbers to shuffle them.
  Words all;
  std::string dict;
  for (const char* d : {"ಡ", "ದ"})
    for (const char* n : {"ಙ", "ಞ", "ಣ", "ನ"})
      for (const char* l : {"ಲ", "ಳ"})
        for (const char* d2 : {"ಡ", "ದ"}) {
          all.push_back(std::string(d) + n + l + d2);
          dict += all.back() + "\n";
        }
  const mobile::mobileIndex kn = buildMobileIndex(dict, "kn", "");
  Words want(all.begin(), all.begin() + 24);
  want.push_back("x");
  EXPECT_EQ(mobileCandidates(&kn, "danalada", "x", 40), want);
  // The phonetic text among the skeleton words moves ahead of them only (0.8 - 0.6).
  Words phonFirst(all.begin(), all.begin() + 12);
  phonFirst.push_back(all[22]);
  for (std::size_t n = 12; n < 24; ++n)
    if (n != 22) phonFirst.push_back(all[n]);
  EXPECT_EQ(mobileCandidates(&kn, "danalada", all[22], 40), phonFirst);
}

TEST(MobileRank, WithoutIndexOrKeysOnlyThePhoneticText) {
  const mobile::mobileIndex kn = buildMobileIndex("ನಮಸ್ಕಾರ\n", "kn", "");
  EXPECT_EQ(mobileCandidates(nullptr, "namaskara", "ನಮಸ್ಕರ", 8), Words{"ನಮಸ್ಕರ"});
  EXPECT_EQ(mobileCandidates(&kn, "", "", 8), Words{""});
  EXPECT_EQ(mobileCandidates(&kn, "zzz", "ಜ್ಜ್ಜ್", 8), Words{"ಜ್ಜ್ಜ್"});
  EXPECT_EQ(mobileCandidates(&kn, "namaskara", "ನಮಸ್ಕರ", 0), Words{});
}

}  // namespace
