#include "legacy/kannada.h"

#include "base/utf8.h"
#include "legacy/kannada_tables.h"

namespace legacy {
namespace {

using namespace kn;

bool isConsonant(char32_t c) { return (c >= 0x0C95 && c <= 0x0CB9) || c == kLlla; }
bool isJoiner(char32_t c) { return c == kZwnj || c == kZwj; }
bool isDependentSign(char32_t c) { return (c >= 0x0CBE && c <= 0x0CCC) || c == 0x0CE2 || c == 0x0CE3; }

// ಱ and ೞ have no glyphs of their own; the fonts draw them as ರ and ಳ.
char32_t glyphConsonant(char32_t c) { return c == kRra ? kRa : c == kLlla ? kLla : c; }

// A cluster's base glyph cannot carry these signs whole: the base is drawn with a simpler sign
// (or none) and the rest of the vowel is written after the subjoined consonants.
struct clusterSign {
  char32_t sign, baseSign;
  const char* after;
};
// clang-format off
const clusterSign kClusterSigns[] = {
    {U'ೀ', U'ಿ', "Ã"},
    {U'ು', 0, "Ä"},
    {U'ೂ', 0, "Æ"},
    {U'ೃ', 0, "È"},
    {U'ೇ', U'ೆ', "Ã"},
    {U'ೈ', U'ೆ', "Ê"},
    {U'ೊ', U'ೆ', "Æ"},
    {U'ೋ', U'ೆ', "ÆÃ"},
    {kVirama, 0, "ï"},
};
// clang-format on

// The consonant's glyph string for a sign; a sign without a row (ೄ, ೢ, ೣ) is dropped.
void writeBase(const knTables& t, char32_t cons, char32_t sign, std::string& out) {
  char32_t g = glyphConsonant(cons);
  const glyphRow* row = t.rowOf(g);
  if (!row) {
    text::appendUtf8(out, g);
    return;
  }
  int r = 1;
  if (sign >= kBlock && sign < kBlock + 128 && t.signRow[sign - kBlock] >= 0) r = t.signRow[sign - kBlock];
  out += (*row)[std::size_t(r)];
}

// Reads the syllable whose first consonant is at j and writes its glyphs; returns the position
// after it.
std::size_t writeSyllable(const knTables& t, const std::u32string& s, std::size_t j, bool repha,
                          std::u32string& cluster, std::string& out) {
  const std::size_t n = s.size();
  cluster.assign(1, s[j]);
  while (j + 2 < n && s[j + 1] == kVirama) {
    std::size_t k = isJoiner(s[j + 2]) ? j + 3 : j + 2;
    if (k >= n || !isConsonant(s[k])) break;
    cluster.push_back(s[k]);
    j = k;
  }
  std::size_t q = j + 1;
  char32_t sign = 0;
  if (q < n && (s[q] == kVirama || isDependentSign(s[q]))) sign = s[q++];
  const char* tail = "";
  if (q < n && s[q] == kAnusvara) {
    tail = "A";
    ++q;
  } else if (q < n && s[q] == kVisarga) {
    tail = "B";
    ++q;
  }

  if (cluster.size() == 1) {
    writeBase(t, cluster[0], sign, out);
  } else {
    char32_t baseSign = sign;
    const char* after = "";
    for (const clusterSign& cs : kClusterSigns)
      if (cs.sign == sign) {
        baseSign = cs.baseSign;
        after = cs.after;
        break;
      }
    writeBase(t, cluster[0], baseSign, out);
    for (std::size_t i = 1; i < cluster.size(); ++i) {
      // ಱ and ೞ follow the glyphs of ರ and ಳ here as on the base, instead of vanishing.
      char32_t o = glyphConsonant(cluster[i]);
      if (o == kRa && i > 1)
        out += "ç";
      else if (o >= kBlock && o < kBlock + 128)
        out += t.ottuGlyph[o - kBlock];
    }
    out += after;
  }
  out += tail;
  if (repha) out += "ð";
  return q;
}

// A sign piece after a consonant syllable changes its sign; false when ch is not a piece.
bool applySignPiece(char32_t ch, char32_t& sign) {
  switch (ch) {
    case U'ï': sign = kVirama; return true;
    case U'È': sign = U'ೃ'; return true;
    case U'Ê': sign = U'ೈ'; return true;
    case U'Å':
    case U'Ä': sign = U'ು'; return true;
    case U'Æ':
    case U'Ç': sign = sign == U'ೆ' ? U'ೊ' : U'ೂ'; return true;
    case U'Ã': sign = sign == U'ೆ' ? U'ೇ' : sign == U'ೊ' ? U'ೋ' : U'ೀ'; return true;
    case U'ö':
    case U'÷': return true;  // add nothing to the letters
    default: return false;
  }
}

// Appends one code point; 0 stands for nothing.
inline void put(std::string& out, char32_t c) {
  if (c == 0) return;
  char b[4];
  out.append(b, std::size_t(text::writeUtf8(b, c) - b));
}

// The whole text as code points, with the tree's one lenient decoder.
std::u32string decode(std::string_view in) {
  std::u32string out(in.size(), 0);
  std::size_t o = 0;
  for (std::size_t i = 0; i < in.size();) out[o++] = text::nextCodePoint(in, i);
  out.resize(o);
  return out;
}

}  // namespace

namespace kn {

void syl::appendTo(std::string& out) const {
  if (vowel) {
    put(out, vowel);
    put(out, tail);
    return;
  }
  if (repha) {
    put(out, kRa);
    put(out, kVirama);
  }
  put(out, cons);
  for (char32_t o : ottus) {
    put(out, kVirama);
    put(out, o);
  }
  put(out, sign);
  put(out, tail);
}

std::string syl::String() const {
  std::string s;
  appendTo(s);
  return s;
}

void syl::clear() {
  repha = false;
  cons = sign = tail = vowel = 0;
  ottus.clear();
}

}  // namespace kn

std::string ToLegacyKn(std::string_view text) {
  const knTables& t = tables();
  const std::u32string s = decode(text);
  const std::size_t n = s.size();
  std::string out;
  out.reserve(text.size());
  std::u32string cluster;
  for (std::size_t p = 0; p < n;) {
    char32_t c = s[p];
    if (isJoiner(c)) {
      ++p;
    } else if (c >= kBlock && c < kBlock + 128 && t.vowelIndex[c - kBlock] >= 0) {
      out += t.knVowels[std::size_t(t.vowelIndex[c - kBlock])].second;
      ++p;
    } else if (c == kAnusvara || c == kVisarga) {
      out += c == kAnusvara ? 'A' : 'B';
      ++p;
    } else if (c == kRa && p + 2 < n && s[p + 1] == kVirama && isConsonant(s[p + 2])) {
      p = writeSyllable(t, s, p + 2, true, cluster, out);
    } else if (isConsonant(c)) {
      p = writeSyllable(t, s, p, false, cluster, out);
    } else if (c >= 0x0CE6 && c <= 0x0CEF) {
      out += char('0' + (c - 0x0CE6));
      ++p;
    } else {
      text::appendUtf8(out, c);
      ++p;
    }
  }
  return out;
}

std::string FromLegacyKn(std::string_view legacy) {
  const knTables& t = tables();
  const std::u32string s = decode(legacy);
  const std::u32string_view sv = s;
  const std::size_t n = s.size();
  std::string out;
  out.reserve(legacy.size() * 2);
  syl S;
  bool have = false;  // S is a syllable, not none
  for (std::size_t p = 0; p < n;) {
    int tok = t.longestToken(sv.substr(p));
    if (tok >= 0) {
      if (have) S.appendTo(out);
      S.clear();
      auto [cons, sign] = t.tokenLetters[std::size_t(tok)];
      if (cons == 0) {
        S.vowel = sign;
      } else {
        S.cons = cons;
        S.sign = sign;
      }
      have = true;
      p += t.tokenCodes[std::size_t(tok)].size();
      continue;
    }
    char32_t ch = s[p++];
    if (have && S.vowel == 0) {
      if (ch < 256 && t.knOttuBack[ch] != 0) {
        if (t.knOttuBack[ch] == kRephaOttu)
          S.repha = true;
        else
          S.ottus.push_back(t.knOttuBack[ch]);
        continue;
      }
      if (applySignPiece(ch, S.sign)) continue;
    }
    if (have && (ch == 'A' || ch == 'B')) {
      S.tail = ch == 'A' ? kAnusvara : kVisarga;
      continue;
    }
    if (have) {
      S.appendTo(out);
      have = false;
    }
    if (ch == 'A')
      put(out, kAnusvara);
    else if (ch == 'B')
      put(out, kVisarga);
    else
      text::appendUtf8(out, ch);
  }
  if (have) S.appendTo(out);
  return out;
}

// Pieces are decoded on their own, so a caller feeding a text in parts splits it between
// characters (the command-line tool feeds whole lines).
void knGuess::feed(std::string_view text) {
  for (char32_t c : text::fromUtf8(text)) {
    if (c >= 0x0C80 && c <= 0x0CFF)
      ++k;
    else if (c >= 0xA0 && c <= 0xFF)
      ++h;
    else if (c >= 0x41 && c <= 0x7A)
      ++a;
  }
}

bool knGuess::looksLegacy() const { return k == 0 && h >= 2 && a / 4 + (a % 4 != 0) <= h; }

bool looksLegacyKn(std::string_view text) {
  knGuess g;
  g.feed(text);
  return g.looksLegacy();
}

}  // namespace legacy
