// The dictionary index: every word of a language under its loose forms, their consonant
// skeletons and, where a skeleton has a y, that skeleton without it, with small capped buckets so
// that ranking a typed word stays cheap.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>

#include "base/utf8.h"
#include "mobile/mobile.h"

namespace mobile {
namespace {

std::uint64_t keyHash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }

template <class F>
void forEachWord(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !isSpace(text[j])) ++j;
    if (j > i) f(text.substr(i, j - i));
    i = j;
  }
}

bool startsIndic(std::string_view w) {
  std::size_t i = 0;
  const char32_t c = text::nextCodePoint(w, i);
  return c >= 0x0900 && c <= 0x0D7F;
}

// Fills a bucketMap in word order, keeping at most cap numbers per key, then packs it.
class bucketBuilder {
 public:
  // Sized for at most maxKeys keys up front, so the table never grows while it fills: every
  // regrowth would leave a freed block behind in the building thread's heap.
  bucketBuilder(bucketMap& m, std::size_t cap, std::size_t maxKeys) : m_(m), cap_(cap) {
    std::size_t size = 1024;
    while (size < 2 * maxKeys) size *= 2;
    m_.slots.assign(size, 0);
    m_.keyEnd.reserve(maxKeys);
    count_.reserve(maxKeys);
    pending_.reserve(maxKeys);
  }

  void add(std::string_view key, wordNo n) {
    if ((m_.size() + 1) * 2 > m_.slots.size()) grow();  // only when more keys came than promised
    const std::size_t mask = m_.slots.size() - 1;
    std::size_t h = keyHash(key) & mask;
    while (const std::uint32_t s = m_.slots[h]) {
      if (m_.key(s - 1) == key) {
        if (count_[s - 1] < cap_) {
          ++count_[s - 1];
          pending_.push_back({s - 1, n});
        }
        return;
      }
      h = (h + 1) & mask;
    }
    const auto k = std::uint32_t(m_.size());
    m_.keys.append(key);
    m_.keyEnd.push_back(std::uint32_t(m_.keys.size()));
    m_.slots[h] = k + 1;
    count_.push_back(1);
    pending_.push_back({k, n});
  }

  // Groups the numbers by key; within a key they stay in the order they were added.
  void finish() {
    const std::size_t keys = m_.size();
    m_.first.assign(keys + 1, 0);
    for (std::size_t k = 0; k < keys; ++k) m_.first[k + 1] = m_.first[k] + count_[k];
    m_.nums.resize(pending_.size());
    std::vector<std::uint32_t> at(m_.first.begin(), m_.first.end() - 1);
    for (const auto& [k, n] : pending_) m_.nums[at[k]++] = n;
    pending_ = {};
    count_ = {};
    m_.keys.shrink_to_fit();
    m_.keyEnd.shrink_to_fit();
  }

 private:
  void grow() {
    const std::size_t size = m_.slots.size() * 2;
    m_.slots.assign(size, 0);
    for (std::size_t k = 0; k < m_.size(); ++k) {
      std::size_t h = keyHash(m_.key(k)) & (size - 1);
      while (m_.slots[h]) h = (h + 1) & (size - 1);
      m_.slots[h] = std::uint32_t(k + 1);
    }
  }

  struct entry {
    std::uint32_t key;
    wordNo n;
  };
  bucketMap& m_;
  std::size_t cap_;
  std::vector<std::uint8_t> count_;  // numbers kept per key; the caps fit a byte
  std::vector<entry> pending_;
};

}  // namespace

void wordList::push_back(std::string_view w) {
  text.append(w);
  ends.push_back(std::uint32_t(text.size()));
}

std::span<const wordNo> bucketMap::find(std::string_view k) const {
  if (slots.empty()) return {};
  const std::size_t mask = slots.size() - 1;
  for (std::size_t h = keyHash(k) & mask;; h = (h + 1) & mask) {
    const std::uint32_t s = slots[h];
    if (s == 0) return {};
    if (key(s - 1) == k) return std::span<const wordNo>(nums).subspan(first[s - 1], first[s] - first[s - 1]);
  }
}

std::string_view dictName(std::string_view lang) {
  for (std::string_view l : {"kn", "te", "ta", "ml", "hi", "mr", "ne", "bn", "gu", "pa", "or"})
    if (l == lang) return l;
  return {};
}

namespace {

// "word<TAB>count" lines; a line without a count is skipped.
std::unordered_map<std::string_view, std::uint32_t> parseCounts(std::string_view text) {
  std::unordered_map<std::string_view, std::uint32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(i, end - i);
    i = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    std::uint32_t n = 0;
    const char* b = line.data() + tab + 1;
    const char* e = line.data() + line.size();
    if (!line.empty() && line.back() == '\r') --e;
    const auto r = std::from_chars(b, e, n);
    if (r.ec != std::errc() || r.ptr != e || n == 0) continue;
    out.emplace(line.substr(0, tab), n);
  }
  return out;
}

}  // namespace

mobileIndex buildMobileIndex(std::string_view bytes, std::string_view lang, std::string_view commonText,
                             std::string_view countText) {
  mobileIndex idx;
  idx.lang = std::string(lang);
  idx.north = !(lang == "kn" || lang == "te" || lang == "ml" || lang == "ta");
  forEachWord(commonText, [&](std::string_view w) { idx.common.emplace(w); });

  // Exact room for every entry, so that nothing is copied while the lists fill.
  std::size_t entries = 0, entryBytes = 0;
  auto count = [&](std::string_view w) { ++entries, entryBytes += w.size(); };
  forEachWord(commonText, count);
  forEachWord(bytes, count);
  idx.words.text.reserve(entryBytes);
  idx.words.ends.reserve(entries);
  bucketBuilder loose(idx.loose, kLooseCap, entries), skel(idx.skel, kSkelCap, entries),
      skelNoY(idx.skelNoY, kSkelCap, entries);
  const std::unordered_map<std::string_view, std::uint32_t> counts = parseCounts(countText);
  if (!counts.empty()) idx.uses.reserve(entries);
  // Under its loose form and those of the other spellings that people type, each key once.
  std::vector<std::string> looseKeys, skelKeys, noYKeys;
  std::u32string cps;  // the word's, decoded once for all its spellings
  // The keys that only a word's less usual spellings add are filed after every word's usual ones,
  // so that they never take a bucket's place from those: held here until then, in filing order.
  struct deferred {
    bucketBuilder* map;
    std::string key;
    wordNo n;
  };
  std::vector<deferred> later;
  auto file = [&](wordNo n) {
    wordCodePoints(idx.words[n], cps);
    const unsigned variants = romanVariantsOf(cps, idx.north);
    auto looseOf = [&](unsigned v) { return foldWord(looseNorm(romanRoughOf(cps, idx.north, v)), idx.lang); };
    looseKeys.assign(1, looseOf(0));
    for (unsigned v = 1; v <= variants; ++v)
      if (spellingOf(v, variants, idx.north) && !(v & kUnusualSpellings)) looseKeys.push_back(looseOf(v));
    const std::size_t usualKeys = looseKeys.size();
    if (variants & kUnusualSpellings)
      for (unsigned v = 1; v <= variants; ++v)
        if (spellingOf(v, variants, idx.north) && (v & kUnusualSpellings)) looseKeys.push_back(looseOf(v));
    skelKeys.clear();
    noYKeys.clear();
    for (std::size_t i = 0; i < looseKeys.size(); ++i) {
      std::string& l = looseKeys[i];
      if (std::find(looseKeys.begin(), looseKeys.begin() + std::ptrdiff_t(i), l) !=
          looseKeys.begin() + std::ptrdiff_t(i))
        continue;
      const bool now = i < usualKeys;
      auto add = [&](bucketBuilder& map, std::string_view key) {
        if (now)
          map.add(key, n);
        else
          later.push_back({&map, std::string(key), n});
      };
      std::string sk = skeleton(l);
      add(loose, l);
      if (std::find(skelKeys.begin(), skelKeys.end(), sk) != skelKeys.end()) continue;
      add(skel, sk);
      if (sk.find('y') != std::string::npos) {
        std::string ny = withoutY(sk);
        if (std::find(noYKeys.begin(), noYKeys.end(), ny) == noYKeys.end()) {
          add(skelNoY, ny);
          noYKeys.push_back(std::move(ny));
        }
      }
      skelKeys.push_back(std::move(sk));
    }
  };
  // The buckets are capped: the common words and the words that running text uses take their
  // places first, so that a rare word sharing a loose form with many never pushes out those.
  bool inCommon = true;
  auto take = [&](std::string_view w) {
    // A word list may hold entries of other scripts, and an entry that is not UTF-8 could never
    // be typed out or sent to a page.
    if (!startsIndic(w) || !text::validUtf8(w)) return;
    const auto n = wordNo(idx.words.size());
    idx.words.push_back(w);
    std::uint32_t used = 0;
    if (!counts.empty()) {
      const auto it = counts.find(w);
      used = it == counts.end() ? 0 : std::min<std::uint32_t>(it->second, 0xFFFF);
      idx.uses.push_back(std::uint16_t(used));
    }
    if (used || inCommon) file(n);
  };
  forEachWord(commonText, take);
  inCommon = false;
  const auto commons = wordNo(idx.words.size());
  forEachWord(bytes, take);
  for (wordNo n = commons; n < idx.words.size(); ++n)
    if (idx.usesOf(n) == 0) file(n);
  for (const deferred& d : later) d.map->add(d.key, d.n);
  later = {};
  loose.finish();
  skel.finish();
  skelNoY.finish();
  // Skipped entries leave little unused room; copying the lists to fit would cost more.
  return idx;
}

mobileIndex buildMobileIndex(std::string_view bytes, std::string_view lang) {
  return buildMobileIndex(bytes, lang, commonWords(lang), readWordCounts(lang));
}

}  // namespace mobile
