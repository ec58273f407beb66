/*
 * Builds the lookup tables that turn Kannada letters into legacy glyph codes and back. The glyph
 * document gives most consonants a row of 16 glyph strings, and build() joins these with two
 * pattern rows and the fixed vowel and subjoined lists. From those lists it derives the reverse
 * map, the token list and the index arrays, with the trie last because its nodes name tokens by
 * their place in the sorted list. A refused document is recorded as text in the tables, which are
 * then built from what remains.
 */
#include "legacy/kannada_tables.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "assets/assets.h"

namespace legacy::kn {

// clang-format off
const std::array<char32_t, kRows> knSigns = {
    U'್', 0, U'ಾ', U'ಿ', U'ೀ', U'ು', U'ೂ', U'ೃ', U'ೆ', U'ೇ', U'ೈ', U'ೊ', U'ೋ', U'ೌ', U'ಂ', U'ಃ',
};
// clang-format on

// clang-format off
const std::array<char32_t, 34> kKnConsonants = {
    U'ಕ', U'ಖ', U'ಗ', U'ಘ', U'ಙ', U'ಚ', U'ಛ', U'ಜ', U'ಝ', U'ಞ', U'ಟ', U'ಠ',
    U'ಡ', U'ಢ', U'ಣ', U'ತ', U'ಥ', U'ದ', U'ಧ', U'ನ', U'ಪ', U'ಫ', U'ಬ', U'ಭ',
    U'ಮ', U'ಯ', U'ರ', U'ಲ', U'ವ', U'ಶ', U'ಷ', U'ಸ', U'ಹ', U'ಳ',
};
// clang-format on

namespace {

// clang-format off
const std::pair<char32_t, const char*> kVowelGlyphs[] = {
    {U'ಅ', "C"}, {U'ಆ', "D"}, {U'ಇ', "E"},  {U'ಈ', "F"}, {U'ಉ', "G"}, {U'ಊ', "H"}, {U'ಋ', "IÄ"},
    {U'ಎ', "J"}, {U'ಏ', "K"}, {U'ಐ', "L"}, {U'ಒ', "M"}, {U'ಓ', "N"}, {U'ಔ', "O"},
};
// clang-format on

// clang-format off
const std::pair<char32_t, char32_t> kOttuGlyphs[] = {
    {U'ಕ', U'Ì'}, {U'ಖ', U'Í'}, {U'ಗ', U'Î'}, {U'ಘ', U'Ï'}, {U'ಙ', U'Ð'}, {U'ಚ', U'Ñ'},
    {U'ಛ', U'Ò'}, {U'ಜ', U'Ó'}, {U'ಝ', U'Ô'}, {U'ಞ', U'Õ'}, {U'ಟ', U'Ö'}, {U'ಠ', U'×'},
    {U'ಡ', U'Ø'}, {U'ಢ', U'Ù'}, {U'ಣ', U'Ú'}, {U'ತ', U'Û'}, {U'ಥ', U'Ü'}, {U'ದ', U'Ý'},
    {U'ಧ', U'Þ'}, {U'ನ', U'ß'}, {U'ಪ', U'à'}, {U'ಫ', U'á'}, {U'ಬ', U'â'}, {U'ಭ', U'ã'},
    {U'ಮ', U'ä'}, {U'ಯ', U'å'}, {U'ರ', U'æ'}, {U'ಲ', U'è'}, {U'ವ', U'é'}, {U'ಶ', U'ê'},
    {U'ಷ', U'ë'}, {U'ಸ', U'ì'}, {U'ಹ', U'í'}, {U'ಳ', U'î'},
};
// clang-format on
// ರ as the second or later subjoined consonant of a cluster, and the repha after a syllable.
constexpr char32_t kLaterRaOttu = U'ç';
constexpr char32_t kRepha = U'ð';

// ಙ and ಞ have one shape for the base, the full letter and the i sign alike.
glyphRow patternRow(const std::string& b, const std::string& f, const std::string& i) {
  // The cells follow the order of knSigns: cell 0 is the virama form, cell 1 the bare letter, cell
  // 2 the aa sign, and cells 14 and 15 add the anusvara and visarga glyphs. For "Y" they begin
  // "Yï", "Y", "YÁ".
  return {b + "ï", f,        b + "Á",  i,        i + "Ã",   f + "Ä", f + "Æ", f + "È",
          b + "É", b + "ÉÃ", b + "ÉÊ", b + "ÉÆ", b + "ÉÆÃ", b + "Ë", f + "A", f + "B"};
}

// Zero gives an empty string, which is how row 1, having no sign, ends up with an empty sign in
// its token.
std::string utf8(char32_t c) {
  std::string s;
  if (c) text::appendUtf8(s, c);
  return s;
}

// With the codes "Y" and "YÁ", the node for Y ends one token and its child Á ends the other, so
// longestToken can remember the short match while it tries for the longer one.
void buildTrie(knTables& t) {
  // A tree of maps first, then laid out flat with each node's children side by side.
  struct node {
    int token = -1;
    std::map<char32_t, int> next;
  };
  std::vector<node> tree(1);
  for (std::size_t i = 0; i < t.tokenCodes.size(); ++i) {
    int at = 0;
    for (char32_t c : t.tokenCodes[i]) {
      auto it = tree[std::size_t(at)].next.find(c);
      if (it == tree[std::size_t(at)].next.end()) {
        // Adding a node can move the whole vector, so nodes are reached by index each time and the
        // iterator is taken anew from the parent.
        tree.emplace_back();
        it = tree[std::size_t(at)].next.emplace(c, int(tree.size() - 1)).first;
      }
      at = it->second;
    }
    tree[std::size_t(at)].token = int(i);
  }
  t.trieRoot.fill(-1);
  t.trieNodes.assign(tree.size(), {});
  for (std::size_t i = 0; i < tree.size(); ++i) {
    // Token numbers fit 16 bits: 34 rows of 14 cells plus 13 vowels give at most 489.
    t.trieNodes[i].token = std::int16_t(tree[i].token);
    // The edge count before this node's own edges are added is where its children start, which
    // keeps them in one run of count entries.
    t.trieNodes[i].first = std::uint32_t(t.trieEdges.size());
    t.trieNodes[i].count = std::uint32_t(tree[i].next.size());
    for (const auto& [c, child] : tree[i].next) t.trieEdges.emplace_back(c, std::uint32_t(child));
  }
  for (const auto& [c, child] : tree[0].next)
    if (c < 256) t.trieRoot[c] = std::int16_t(child);
}

knTables build() {
  knTables t;
  std::vector<std::pair<char32_t, glyphRow>> fromDoc;
  std::string_view doc = assets::find("kn-legacy-glyphs.json");
  if (doc.empty())
    t.error = "kn-legacy-glyphs.json: not built into the program";
  else
    parseKnGlyphs(doc, fromDoc, t.error);
  for (char32_t c : kKnConsonants) {
    if (c == U'ಙ') {
      t.knGlyphs.emplace_back(c, patternRow("Y", "Y", "Y"));
    } else if (c == U'ಞ') {
      t.knGlyphs.emplace_back(c, patternRow("k", "k", "k"));
    } else {
      // After a refused document fromDoc is empty, so these consonants get no row and knGlyphs
      // holds just two.
      auto it = std::find_if(fromDoc.begin(), fromDoc.end(), [c](const auto& r) { return r.first == c; });
      if (it != fromDoc.end()) t.knGlyphs.push_back(*it);
    }
  }
  for (const auto& [v, g] : kVowelGlyphs) t.knVowels.emplace_back(v, g);
  for (const auto& [c, g] : kOttuGlyphs) t.knOttu.emplace_back(c, g);

  for (const auto& [c, g] : t.knOttu) t.knOttuBack[g] = c;
  // ರ has two subjoined codes, and both decode to the same letter.
  t.knOttuBack[kLaterRaOttu] = kRa;
  t.knOttuBack[kRepha] = kRephaOttu;

  // Rows 14 and 15 are a letter plus the anusvara or visarga glyph, which the decoder reads as a
  // tail of its own; the first row to claim a glyph string keeps it.
  std::set<std::string> taken;
  // Cells 1 and 3 of ಙ are both "Y", so its i sign never gets a token and a lone "Y" is not read
  // as ಙಿ.
  for (const auto& [c, row] : t.knGlyphs)
    for (std::size_t r = 0; r < 14; ++r)
      if (taken.insert(row[r]).second) t.lkToks.push_back({row[r], utf8(c), utf8(knSigns[r])});
  for (const auto& [v, g] : t.knVowels) t.lkToks.push_back({g, "", utf8(v)});
  // Length is counted in code points, as "YÁ" is two codes but three UTF-8 bytes. The sort must
  // come before tokenCodes is filled, since both lists share their indexes.
  std::stable_sort(t.lkToks.begin(), t.lkToks.end(), [](const lkTok& a, const lkTok& b) {
    return text::fromUtf8(a.code).size() > text::fromUtf8(b.code).size();
  });

  // Zero is a valid index, so the empty entries need -1.
  t.glyphIndex.fill(-1);
  t.signRow.fill(-1);
  t.vowelIndex.fill(-1);
  // The index is the position in knGlyphs, which differs from that in kKnConsonants when rows are
  // absent.
  for (std::size_t i = 0; i < t.knGlyphs.size(); ++i)
    t.glyphIndex[t.knGlyphs[i].first - kBlock] = std::int8_t(i);
  // Row 1 has sign 0, which would fall outside the array once kBlock is subtracted. The anusvara,
  // U+0C82, lands at offset 2 with row 14.
  for (std::size_t r = 0; r < kRows; ++r)
    if (knSigns[r]) t.signRow[knSigns[r] - kBlock] = std::int8_t(r);
  for (std::size_t i = 0; i < t.knVowels.size(); ++i)
    t.vowelIndex[t.knVowels[i].first - kBlock] = std::int8_t(i);
  for (const auto& [c, g] : t.knOttu) t.ottuGlyph[c - kBlock] = utf8(g);
  for (const lkTok& k : t.lkToks) {
    t.tokenCodes.push_back(text::fromUtf8(k.code));
    std::u32string cons = text::fromUtf8(k.cons), sign = text::fromUtf8(k.sign);
    t.tokenLetters.emplace_back(cons.empty() ? 0 : cons[0], sign.empty() ? 0 : sign[0]);
  }
  buildTrie(t);
  return t;
}

}  // namespace

// Null for a letter without a row, which includes ಱ and ೞ: a caller has to ask for ರ or ಳ to get
// their shapes.
const glyphRow* knTables::rowOf(char32_t consonant) const {
  if (consonant < kBlock || consonant >= kBlock + 128) return nullptr;
  int i = glyphIndex[consonant - kBlock];
  return i < 0 ? nullptr : &knGlyphs[std::size_t(i)].second;
}

// All or nothing: rows is replaced only after the whole document has passed, and err is written
// only on failure.
bool parseKnGlyphs(std::string_view json, std::vector<std::pair<char32_t, glyphRow>>& rows,
                   std::string& err) {
  try {
    nlohmann::json doc = nlohmann::json::parse(json);
    if (!doc.is_object()) throw std::runtime_error("the document is not an object");
    std::vector<std::pair<char32_t, glyphRow>> out;
    for (char32_t c : kKnConsonants) {
      if (c == U'ಙ' || c == U'ಞ') continue;
      std::string key = utf8(c);
      auto it = doc.find(key);
      if (it == doc.end()) throw std::runtime_error("no row for " + key);
      if (!it->is_array() || it->size() != kRows)
        throw std::runtime_error("the row for " + key + " is not a list of 16 glyph strings");
      glyphRow row;
      for (std::size_t r = 0; r < kRows; ++r) {
        const auto& cell = (*it)[r];
        if (!cell.is_string()) throw std::runtime_error("row " + key + " has a cell that is not a string");
        row[r] = cell.get<std::string>();
        std::u32string cps = text::fromUtf8(row[r]);
        // Every piece is a font code from 'A' up; anything else would leak into the output.
        if (cps.empty() ||
            std::any_of(cps.begin(), cps.end(), [](char32_t g) { return g < 0x41 || g > 0xFF; }))
          throw std::runtime_error("row " + key + " cell " + std::to_string(r) +
                                   " is not a legacy glyph string");
      }
      out.emplace_back(c, std::move(row));
    }
    // Each row in out came from a key of its own, so a larger document has extra keys. Rows for ಙ
    // and ಞ count as extra too.
    if (doc.size() != out.size()) throw std::runtime_error("the document has rows for unknown letters");
    rows = std::move(out);
    return true;
  } catch (const std::exception& e) {
    err = std::string("kn-legacy-glyphs.json: ") + e.what();
    return false;
  }
}

const knTables& tables() {
  static const knTables t = build();
  return t;
}

const std::string& initLegacyKn() { return tables().error; }

}  // namespace legacy::kn
