// The Devanagari legacy font's code chart, its reverse and the independent-vowel composites.
#include <algorithm>
#include <cstdlib>

#include "base/utf8.h"
#include "legacy/devanagari_tables.h"

namespace legacy::dev {
namespace {

// Each row ties one legacy character to the text it decodes to. The same rows serve both
// directions: build() turns them into the sorted decode list, then inverts the unmarked ones into
// the reverse map and its faster lookup forms. A row added here therefore changes encoding too,
// unless a lower code already has the same text or kRevExtra overrides it.
struct chartRow {
  char32_t code;    // legacy character (Windows-1252 form for the font codes 0x80-0x9F)
  char32_t marker;  // 0, or the marker that comes first in the decoded text
  // UTF-8. It is empty only in rows with a marker; an unmarked empty text would become an empty
  // reverse key, which pack() rejects, so build() would abort.
  const char* text;
};

// Codes that are their own character; the digits 0-9 are the Devanagari digits.
constexpr std::string_view kSelf = "!%()*+,-./:;=?";

// Every other code of the font, as the chart lays them out.
// clang-format off
constexpr chartRow kChart[] = {
    {0x26, 0, "।"}, {0x40, 0, "ऽ"}, {0x41, 0, "अ"}, {0x42, 0, "इ"},
    {0x43, 0, "उ"}, {0x44, 0, "ऊ"}, {0x45, 0, "ए"}, {0x46, 0, "ऋ"},
    {0x47, 0, "ॠ"}, {0x48, 0, "क"}, {0x49, 0, "ख"}, {0x4A, 0, "ग"},
    {0x4B, 0, "घ"}, {0x4C, 0, "ङ"}, {0x4D, 0, "च"}, {0x4E, 0, "छ"},
    {0x4F, 0, "ज"}, {0x50, 0, "झ"}, {0x51, 0, "ट"}, {0x52, 0, "ठ"},
    {0x53, 0, "ड"}, {0x54, 0, "ढ"}, {0x55, 0, "ण"}, {0x56, 0, "त"},
    {0x57, 0, "थ"}, {0x58, 0, "द"}, {0x59, 0, "ध"}, {0x5A, 0, "न"},
    {0x5B, iMark, ""}, {0x5C, 0, "फ"}, {0x5D, rephMark, "ें"}, {0x5E, 0, "भ"},
    {0x5F, 0, "म"}, {0x60, 0, "य"}, {0x61, 0, "र"}, {0x62, 0, "ल"},
    {0x63, 0, "ल"}, {0x64, 0, "व"}, {0x65, 0, "श"}, {0x66, 0, "ष"},
    {0x67, 0, "स"}, {0x68, 0, "ह"}, {0x69, 0, "ळ"}, {0x6A, 0, "क्ष"},
    {0x6B, 0, "ज्ञ"}, {0x6C, 0, "श्र"}, {0x6D, 0, "ा"}, {0x6E, 0, "प"},
    {0x6F, 0, "े"}, {0x70, iMark, ""}, {0x71, iAnusvaraMark, ""}, {0x72, 0, "ी"},
    {0x73, 0, "ी"}, {0x74, 0, "ीं"}, {0x75, rephMark, "ी"}, {0x76, rephMark, "ीं"},
    {0x77, 0, "ु"}, {0x78, 0, "ु"}, {0x79, 0, "ू"}, {0x7A, 0, "ू"},
    {0x7B, iMark, ""}, {0x7C, 0, "ें"}, {0x7D, rephMark, "े"}, {0x7E, 0, "ब"},
    {0x81, 0, "×"}, {0x8D, 0, "—"}, {0x8F, 0, "÷"}, {0xA1, 0, "ै"},
    {0xA2, 0, "ैं"}, {0xA3, rephMark, "ै"}, {0xA4, rephMark, "ैं"}, {0xA5, 0, "ृ"},
    {0xA6, 0, "ॄ"}, {0xA7, 0, "ं"}, {0xA8, 0, "ं"}, {0xA9, rephMark, ""},
    {0xAA, rephMark, "ं"}, {0xAB, 0, "्"}, {0xAE, 0, "ु"}, {0xAF, 0, "ू"},
    {0xB0, 0, "ॅ"}, {0xB1, 0, "ँ"}, {0xB2, 0, "्"}, {0xB3, 0, "ू"},
    {0xB4, 0, "्र"}, {0xB5, 0, "़"}, {0xB6, 0, "ङ्म"}, {0xB7, 0, "•"},
    {0xB8, 0, "क्क"}, {0xB9, 0, "क्त"}, {0xBA, 0, "त्त"}, {0xBB, 0, "ख्"},
    {0xBC, 0, "ख्र"}, {0xBD, 0, "ग्"}, {0xBE, 0, "ग्र"}, {0xC0, 0, "च्"},
    {0xC1, 0, "ज्"}, {0xC2, 0, "ङ्ग"}, {0xC4, 0, "ञ्"}, {0xC5, 0, "ट्ट"},
    {0xC6, 0, "ट्ठ"}, {0xC7, 0, "ठ्ठ"}, {0xC8, 0, "ड्ड"}, {0xC9, 0, "ड्ढ"},
    {0xCA, 0, "ण्"}, {0xCB, 0, "त्"}, {0xCC, 0, "त्र"}, {0xCE, 0, "त्"},
    {0xCF, 0, "थ्"}, {0xD0, 0, "द्र"}, {0xD1, 0, "दृ"}, {0xD2, 0, "द्ग"},
    {0xD3, 0, "द्घ"}, {0xD4, 0, "द्द"}, {0xD5, 0, "द्ध"}, {0xD6, 0, "द्ब"},
    {0xD7, 0, "द्भ"}, {0xD8, 0, "द्व"}, {0xD9, 0, "द्म"}, {0xDA, 0, "द्य"},
    {0xDB, 0, "द्व"}, {0xDC, 0, "ध्"}, {0xDD, 0, "न्"}, {0xDE, 0, "न्न"},
    {0xDF, 0, "प्"}, {0xE0, 0, "प्र"}, {0xE1, 0, "प्त"}, {0xE2, 0, "फ्र"},
    {0xE3, 0, "ब्"}, {0xE4, 0, "भ्"}, {0xE5, 0, "म्"}, {0xE6, 0, "य्"},
    {0xE7, 0, "च्य"}, {0xE8, 0, "्य"}, {0xE9, 0, "रु"}, {0xEA, 0, "रू"},
    {0xEB, 0, "ल्"}, {0xEC, 0, "व्"}, {0xED, 0, "श्"}, {0xEE, 0, "ष्"},
    {0xEF, 0, "ष्ट"}, {0xF0, 0, "ष्ठ"}, {0xF1, 0, "स्"}, {0xF2, 0, "स्र"},
    {0xF3, 0, "स्त्र"}, {0xF4, 0, "ह्"}, {0xF5, 0, "हु"}, {0xF6, 0, "हृ"},
    {0xF7, 0, "ह्म"}, {0xF8, 0, "ह्य"}, {0xF9, 0, "ळ"}, {0xFA, 0, "क्ष्"},
    {0xFC, 0, "श्च"}, {0xFD, 0, "श्न"}, {0xFE, 0, "ु"}, {0xFF, 0, "ू"},
    {0x0152, 0, "्"}, {0x0153, 0, "श्व"}, {0x0160, 0, "क्"}, {0x0178, 0, "च्च"},
    {0x02C6, 0, "ह्व"}, {0x02DC, 0, "ख़"}, {0x2013, 0, "ड्ढ"}, {0x2014, 0, "्र"},
    {0x2018, 0, "ङ्क"}, {0x2019, 0, "ङ्ख"}, {0x201A, 0, "ज्ज"}, {0x201C, 0, "ङ्ग"},
    {0x201D, 0, "ङ्घ"}, {0x201E, 0, "ल्ल"}, {0x2020, 0, "ह्ण"}, {0x2021, 0, "ह्ल"},
    {0x2022, 0, "ह्न"}, {0x2026, 0, ":"}, {0x2039, 0, "़"}, {0x203A, 0, "ॐ"},
    {0x2122, 0, "ख़"}, {0x2219, 0, "•"},
};
// clang-format on

// Laid over the reverse chart after it is built from kChart: the choices that the lowest-code
// rule alone would not make (द्व, the visarga), and the usual choices stated outright.
// clang-format off
constexpr chartRow kRevExtra[] = {
    {0x77, 0, "ु"},   {0x79, 0, "ू"},   {0x72, 0, "ी"},   {0xA7, 0, "ं"},
    {0xAB, 0, "्"},   {0xB4, 0, "्र"},  {0xCB, 0, "त्"},  {0x62, 0, "ल"},
    {0x69, 0, "ळ"},   {0x3A, 0, "ः"},   {0xB5, 0, "़"},   {0x02DC, 0, "ख़"},
    {0xB7, 0, "•"},   {0xC9, 0, "ड्ढ"}, {0xC2, 0, "ङ्ग"}, {0xDB, 0, "द्व"},
};
// clang-format on

// Independent vowels that the font builds from pieces.
struct vowelComposite {
  // Must lie in U+0900 to U+097F, because build() uses its offset from kBlock as an unchecked
  // index into a 0x80-entry array.
  char32_t vowel;
  // The pieces as legacy characters in drawing order: आ is "Am", code 0x41 for अ followed by 0x6D
  // for ा.
  const char* legacy;
};
// clang-format off
constexpr vowelComposite kVowels[] = {
    {0x0906, "Am"},  {0x0911, "Am°"}, {0x0908, "B©"},  {0x0913, "Amo"},
    {0x090D, "E°"},  {0x0914, "Am¡"}, {0x0910, "Eo"},  {0x0972, "A°"},
};
// clang-format on

constexpr std::size_t kPackedSlots = 1024;

// Packs 2 to 8 Devanagari characters into one integer, a byte each. Storing offset + 1 keeps every
// byte nonzero, so texts of different lengths cannot collide and 0 is free to mean "not packable".
// For example क् (U+0915, U+094D) gives 0x164E.
std::uint64_t pack(std::u32string_view s) {
  if (s.size() < 2 || s.size() > 8) return 0;
  std::uint64_t k = 0;
  for (char32_t c : s) {
    // The subtraction is unsigned, so a character below the block wraps to a huge value and this
    // one test rejects both sides.
    if (c - kBlock >= 0x80) return 0;
    k = k << 8 | std::uint64_t(c - kBlock + 1);
  }
  return k;
}

// Multiplicative hash: the shift by 54 leaves the top 10 bits, a slot from 0 to 1023. It has to
// change together with kPackedSlots.
std::size_t slotOf(std::uint64_t k) { return std::size_t((k * 0x9E3779B97F4A7C15ull) >> 54); }

devCharts build() {
  devCharts t;
  auto add = [&](char32_t code, std::u32string text) { t.codes.push_back({code, std::move(text)}); };
  for (char c : kSelf) add(char32_t(c), std::u32string(1, char32_t(c)));
  for (char32_t d = 0; d < 10; ++d) add(U'0' + d, std::u32string(1, 0x0966 + d));
  for (const chartRow& r : kChart) {
    std::u32string text = text::fromUtf8(r.text);
    // The marker goes first, so code 0x76 becomes rephMark, ी, ं: three characters.
    if (r.marker) text.insert(text.begin(), r.marker);
    add(r.code, std::move(text));
  }
  // Both the binary search over high and the lowest-code rule depend on this order. The sort is
  // not stable, so a code should be listed only once.
  std::sort(t.codes.begin(), t.codes.end(),
            [](const codeEntry& a, const codeEntry& b) { return a.code < b.code; });

  // -1 means no entry, since 0 is a valid index into codes.
  t.low.fill(-1);
  for (std::size_t i = 0; i < t.codes.size(); ++i) {
    char32_t c = t.codes[i].code;
    if (c < 0x100)
      t.low[c] = std::int16_t(i);
    else
      t.high.push_back({c, i});
  }
  // The decoder makes room for this many characters per code, and looks for markers only in
  // the codes below U+0100.
  for (const codeEntry& e : t.codes) {
    if (e.text.size() > t.lowText[0].cps.size()) std::abort();
    bool marked = std::any_of(e.text.begin(), e.text.end(), [](char32_t c) { return c > 0x10FFFF; });
    if (marked && e.code >= 0x100) std::abort();
  }
  // A character without a chart entry gets itself as its text, so lowText has something to copy
  // for every value below U+0100.
  for (char32_t c = 0; c < 0x100; ++c) {
    const std::u32string* d = t.decode(c);
    std::u32string text = d ? *d : std::u32string(1, c);
    t.lowText[c].len = std::uint8_t(text.size());
    t.lowText[c].reph = text.find(rephMark) != std::u32string::npos;
    t.lowText[c].extra = text.find(iAnusvaraMark) != std::u32string::npos;
    std::copy(text.begin(), text.end(), t.lowText[c].cps.begin());
  }

  // Lowest code wins: the chart is walked in ascending order and a text keeps its first code.
  for (const codeEntry& e : t.codes) {
    // Marked texts stay out of the reverse map, since markers exist only while decoding and never
    // occur in Unicode input.
    bool marked = std::any_of(e.text.begin(), e.text.end(), [](char32_t c) { return c > 0x10FFFF; });
    if (!marked) t.rev.emplace(e.text, e.code);
  }
  // Assignment replaces an existing entry where emplace would keep it: द्व first gets 0xD8, the
  // lower code, and becomes 0xDB here. The visarga is a new key for 0x3A, which also remains the
  // code for ":".
  for (const chartRow& r : kRevExtra) t.rev[text::fromUtf8(r.text)] = r.code;

  t.packed.assign(kPackedSlots, {0, 0});
  for (const auto& [text, code] : t.rev) {
    t.longestKey = std::max(t.longestKey, text.size());
    if (text.size() == 1) {
      if (text[0] < t.revLow.size())
        t.revLow[text[0]] = code;
      else
        t.revHigh.push_back({text[0], code});
      continue;
    }
    // A result of 0 would look like an empty slot, so a key that cannot be packed must not reach
    // the table.
    std::uint64_t k = pack(text);
    if (!k) std::abort();  // every longer key is Devanagari; the packing relies on it
    // Linear probing, wrapping at the end. The map's keys are unique, so no equality check is
    // needed, and the table must keep free slots for this loop and the one in revSeq() to end.
    std::size_t s = slotOf(k);
    while (t.packed[s].first) s = (s + 1) % kPackedSlots;
    t.packed[s] = {k, code};
  }
  std::sort(t.revHigh.begin(), t.revHigh.end());
  for (const vowelComposite& v : kVowels) t.vowels[v.vowel - kBlock] = v.legacy;
  return t;
}

}  // namespace

// The first call builds the charts, and C++ makes that initialization thread-safe. The object is
// const and lives until program exit, so pointers from decode() stay valid.
const devCharts& charts() {
  static const devCharts t = build();
  return t;
}

const std::u32string* devCharts::decodeHigh(char32_t c) const {
  // Pairing c with 0, the smallest second value, makes the search land on the entry for c if there
  // is one.
  auto it = std::lower_bound(high.begin(), high.end(), std::pair<char32_t, std::size_t>{c, 0});
  return it != high.end() && it->first == c ? &codes[it->second].text : nullptr;
}

char32_t devCharts::revHighOne(char32_t c) const {
  auto it = std::lower_bound(revHigh.begin(), revHigh.end(), std::pair<char32_t, char32_t>{c, 0});
  return it != revHigh.end() && it->first == c ? it->second : 0;
}

// Returns 0 for an empty text, one longer than 8 characters, or a longer text with any character
// outside the block. Single characters take the direct table instead, as they are never stored in
// packed.
char32_t devCharts::revSeq(std::u32string_view s) const {
  if (s.size() == 1) return revOne(s[0]);
  std::uint64_t k = pack(s);
  if (!k) return 0;
  for (std::size_t i = slotOf(k);; i = (i + 1) % kPackedSlots) {
    if (packed[i].first == k) return packed[i].second;
    // Entries are never removed, so an empty slot proves that the key is absent.
    if (!packed[i].first) return 0;
  }
}

}  // namespace legacy::dev
