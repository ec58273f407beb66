#pragma once
// Mobile word typing: a per-language index of a dictionary under its loose keys, and the ranking
// of dictionary words for loosely typed romanised keys. Everything here is portable; the only
// shared state is the table of built indexes, guarded by mobileLock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mobile {

// ---- Loose forms -------------------------------------------------------------------------------

// Other spellings of a word that people type: the nasal marks left out (northern languages) or
// the southern anusvara as n before a consonant that is not a stop, the inherent vowel as "o"
// (Bengali, Odia), the final vowel that a script says though it does not write it (the Malayalam
// u after a final bare consonant, the Odia final a); as said: the Malayalam letters (ന്റ "nt",
// റ്റ "tt", ണ്ട "nd", ഞ "nj", ങ "ng"), the flapped r of Devanagari, Gurmukhi and Odia as r
// (लड़की "larki"), the Bengali anusvara as n (অংশ "ansh"). Less usual: the southern anusvara left
// out (ಗುಂಪು "gupu", ചിത്രം "chithra"), and letter by letter: the Bengali and Odia ya the other
// way round, j in a conjunct (ব্যবহার "bjobohar") and y alone (যদি "yadi"), the Tamil ற்ற as
// "rr". A word is filed under each combination that applies; ranking prefers a word that the keys
// spell the usual way.
// clang-format off
enum : unsigned { kNoNasal = 1, kInherentO = 2, kFinalVowel = 4, kSpoken = 8, kDropNasal = 16, kLetterwise = 32 };
// clang-format on
// The less usual ones.
constexpr unsigned kUnusualSpellings = kDropNasal | kLetterwise;
// Whether v is one of the combinations of a word's variants that spell it differently: a subset
// of them, and in the south the anusvara left out only once (it overrides its spelling as n).
constexpr bool spellingOf(unsigned v, unsigned variants, bool north) {
  return (v & variants) == v && (north || (v & (kDropNasal | kNoNasal)) != (kDropNasal | kNoNasal));
}
// One more than the largest combination of the above.
constexpr unsigned kVariantCount = 64;
// Rough lower-case Latin spelling of a native-script word. north: no inherent "a" after a
// word-final consonant, anusvara as "n". Each script's letters are spelt as its speakers type
// them (Tamil stops voiceless, c, s and j one letter; Bengali and Odia ya as j).
std::string romanRough(std::string_view word, bool north, unsigned variant = 0);
// The code points of a word without its format characters (joiners, soft hyphens), which change
// how it is drawn and never how it is said; romanRoughOf and romanVariantsOf take them.
void wordCodePoints(std::string_view word, std::u32string& out);
std::string romanRoughOf(std::u32string_view cps, bool north, unsigned variant = 0);
// A finer spelling of typed keys and of words, with the aspirates and the long vowels that the
// loose forms drop; ranking uses it only to break near ties. In a word's, "~" is Odia's final
// inherent vowel, said and typed or not.
std::string fineOfKeys(std::string_view keys);
std::string fineOfWord(std::string_view word, bool north);
// Which of the other spellings make a difference for the word.
unsigned romanVariants(std::string_view word, bool north);
unsigned romanVariantsOf(std::u32string_view cps, bool north);
// Lower-case, "m" before a stop becomes "n", runs of one code point shrink to one.
// stopN false keeps that m (the keys' m of a word whose vowel after it was left out, नामक "namka").
std::string collapse(std::string_view text, bool stopN = true);
// collapse, then a leading "ye" loses its "y" and trailing "a"s go (one code point always stays).
std::string looseNorm(std::string_view text, bool stopN = true);
// The text without a, e, i, o, u, and a consonant that comes again once they are gone once: a
// vowel left out between two of one consonant leaves them typed as one (બનાવવા "banawva").
std::string skeleton(std::string_view text);
// The text without y: a y between vowels is typed or left out as often as not (செய் "sei",
// ਪਿਆਰ "pyar"), so the index files a word whose skeleton has one under it without it too.
std::string withoutY(std::string_view text);
// The 21 fixed replacements (sh -> s, ee -> i, ...), left to right, first listed pair wins.
std::string looseReplacer(std::string_view text);
// Letters A-Z become a-z; everything else is kept. Typed keys are keyboard Latin.
std::string lowerAscii(std::string_view text);

// The loose form of typed keys, whatever the language (the learnt words are filed under it).
std::string looseOfKeys(std::string_view keys);
// Replaced keys folded as the language's words are (Tamil: g k, d t, b p, c j s).
std::string foldKeys(std::string_view replaced, std::string_view lang);
// The loose form of typed keys for the words of a language, and its full form (not shortened).
std::string looseOfKeysIn(std::string_view keys, std::string_view lang, bool stopN = true);
std::string looseFullOfKeysIn(std::string_view keys, std::string_view lang);
std::string looseOfWordIn(std::string_view word, bool north, unsigned variant = 0);
// A word's loose or full form folded as the language's keys are (Nepali: v b).
std::string foldWord(std::string form, std::string_view lang);
std::string looseFullOfWord(std::string_view word, bool north, unsigned variant = 0);

// ---- The index -----------------------------------------------------------------------------------

using wordNo = std::uint32_t;

// Every word of an index back to back in one buffer: tens of thousands of short words cost a
// fraction of what as many separate strings would.
struct wordList {
  std::string text;
  std::vector<std::uint32_t> ends;  // word n is text[ends[n-1] (0 for n = 0), ends[n])

  std::size_t size() const { return ends.size(); }
  std::string_view operator[](std::size_t n) const {
    const std::uint32_t b = n == 0 ? 0 : ends[n - 1];
    return std::string_view(text).substr(b, ends[n] - b);
  }
  void push_back(std::string_view w);
};

// Loose key -> the numbers of the first few words that have it, packed into flat arrays with an
// open-addressing table over the keys.
struct bucketMap {
  std::string keys;                   // every key back to back
  std::vector<std::uint32_t> keyEnd;  // key k is keys[keyEnd[k-1] (0 for k = 0), keyEnd[k])
  std::vector<std::uint32_t> first;   // numbers of key k are nums[first[k], first[k+1])
  std::vector<wordNo> nums;
  std::vector<std::uint32_t> slots;  // key number + 1, or 0 for an empty slot

  std::size_t size() const { return keyEnd.size(); }
  std::string_view key(std::size_t k) const {
    const std::uint32_t b = k == 0 ? 0 : keyEnd[k - 1];
    return std::string_view(keys).substr(b, keyEnd[k] - b);
  }
  // The stored numbers, the words that running text uses first and then in word order; empty
  // when the key is absent.
  std::span<const wordNo> find(std::string_view key) const;
};

constexpr std::size_t kLooseCap = 12;  // words kept per loose form
constexpr std::size_t kSkelCap = 24;   // words kept per skeleton

// One language's index; immutable once built, so readers need no lock.
struct mobileIndex {
  std::string lang;
  bool north = false;
  std::set<std::string, std::less<>> common;
  wordList words;  // common words first, then the dictionary in file order
  // Per word, how often running text of the language uses it (capped); empty without counts.
  std::vector<std::uint16_t> uses;
  bucketMap loose;
  bucketMap skel;
  bucketMap skelNoY;  // the words whose skeleton has a y, under it without the y

  std::uint32_t usesOf(wordNo n) const { return n < uses.size() ? uses[n] : 0; }
};
using indexPtr = std::shared_ptr<const mobileIndex>;

// Which languages have a dictionary, and under which name; "" for none.
std::string_view dictName(std::string_view lang);
// The built-in common-word text of a language (three lines of space-separated words); "" if none.
std::string_view commonWords(std::string_view lang);
// The bytes of an embedded gzip member (or several), or the stored bytes themselves when they are
// not gzip or do not decompress.
std::string inflateOrPlain(std::string_view stored);
// The word list of a dictionary: one word per line; "" when the program carries none.
std::string readDict(std::string_view name);
// Whether the program carries the dictionary's word list at all.
bool dictStored(std::string_view name);
// The word counts of a dictionary: "word<TAB>count" lines; "" when the program carries none.
std::string readWordCounts(std::string_view name);

// The pure core: bytes is the word list, commonText the common words, countText the word counts
// ("word<TAB>count" lines; words the list does not hold are ignored).
mobileIndex buildMobileIndex(std::string_view bytes, std::string_view lang, std::string_view commonText,
                             std::string_view countText = {});
// With the language's built-in common words and word counts.
mobileIndex buildMobileIndex(std::string_view bytes, std::string_view lang);

// ---- Built indexes, one background build per dictionary ----------------------------------------

// What a background build runs for one dictionary name and language.
using indexBuilder = std::function<mobileIndex(std::string_view name, std::string_view lang)>;

struct storeState;  // mobileLock, mobileIndexes, mobileBuilding
struct indexStore {
  std::shared_ptr<storeState> state;
};
// A separate table of indexes (tests use their own builder and a shorter wait). An empty builder
// reads the built-in dictionaries. mobileIndexNow looks tries times, pause apart.
indexStore makeIndexStore(indexBuilder build = {}, int tries = 100,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(20));
// The program's own table, reading the built-in dictionaries.
const indexStore& mainStore();

// The index, or none while it is being built; the first call starts the build. Never blocks for
// longer than a map look-up.
indexPtr mobileIndexFor(const indexStore& store, std::string_view lang);
indexPtr mobileIndexFor(std::string_view lang);
// The index, waiting up to about 2 seconds for a build to finish.
indexPtr mobileIndexNow(const indexStore& store, std::string_view lang);
indexPtr mobileIndexNow(std::string_view lang);

// ---- Ranking -------------------------------------------------------------------------------------

struct cand {
  std::string_view w;  // points into the index's words (or a learnt snapshot's)
  double score;        // lower is better
  wordNo order;        // breaks ties
};

struct learntLang;  // mobile/learn.h

int levRunes(std::u32string_view a, std::u32string_view b);
// The phonetic text of the keys under the given engine setting; in kn, te, ml and ta a lone e
// or o types the long vowel.
std::string mobilePhon(std::u32string_view keys, std::string_view lang, std::string_view engine);
// At most max words, best first; [phon] without an index or keys. learnt: the user's own words of
// the index's language, or none.
std::vector<std::string> mobileCandidates(const mobileIndex* index, std::string_view keys,
                                          std::string_view phon, int max, const learntLang* learnt = nullptr);
// The word to put in place of the typed word; never waits for an index.
std::string mobileBest(const indexStore& store, std::u32string_view keys, std::string_view lang,
                       std::string_view phon, const learntLang* learnt = nullptr);
std::string mobileBest(std::u32string_view keys, std::string_view lang, std::string_view phon,
                       const learntLang* learnt = nullptr);

}  // namespace mobile
