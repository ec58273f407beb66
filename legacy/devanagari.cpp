// Unicode Devanagari <-> the legacy font's visual-order codes.
#include "legacy/devanagari.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/utf8.h"
#include "legacy/devanagari_tables.h"

namespace legacy {
namespace {

using namespace dev;

// UTF-8 output written through a pointer, so that whole documents convert at memory speed.
class byteSink {
 public:
  explicit byteSink(std::size_t guess) { s_.resize(guess + 64); }
  void put(char c) {
    *room(1) = c;
    ++n_;
  }
  void put(char32_t c) { n_ = std::size_t(text::writeUtf8(room(4), c) - s_.data()); }
  void put(std::string_view s) {
    std::copy(s.begin(), s.end(), room(s.size()));
    n_ += s.size();
  }
  // For a run of characters of known most length: room for k bytes, then done(end).
  char* reserve(std::size_t k) { return room(k); }
  void done(const char* end) { n_ = std::size_t(end - s_.data()); }
  std::size_t size() const { return n_; }
  char& at(std::size_t i) { return s_[i]; }
  std::string take() {
    s_.resize(n_);
    return std::move(s_);
  }

 private:
  char* room(std::size_t k) {
    if (n_ + k > s_.size()) s_.resize(std::max(s_.size() * 2, n_ + k));
    return s_.data() + n_;
  }
  std::string s_;
  std::size_t n_ = 0;
};

// Calls f with each code point of a line, decoded as text::fromUtf8 does: a byte that does not
// start a valid sequence gives U+FFFD.
template <class F>
void eachCodePoint(std::string_view in, F&& f) {
  for (std::size_t i = 0; i < in.size();) f(text::nextCodePoint(in, i));
}

// The glyphs of ी, े and ै, which the font also has with a reph and/or an anusvara built in.
struct signGlyphRow {
  char32_t sign;
  bool repha, anusvara;
  const char* glyph;
};
// clang-format off
constexpr signGlyphRow kSignGlyphs[] = {
    {0x0940, false, false, "r"}, {0x0940, false, true, "t"}, {0x0940, true, false, "u"}, {0x0940, true, true, "v"},
    {0x0947, false, false, "o"}, {0x0947, false, true, "|"}, {0x0947, true, false, "}"}, {0x0947, true, true, "]"},
    {0x0948, false, false, "¡"}, {0x0948, false, true, "¢"}, {0x0948, true, false, "£"}, {0x0948, true, true, "¤"},
};
// clang-format on

const char* signGlyph(char32_t sign, bool& repha, bool& anusvara) {
  const char* g = "";
  for (const signGlyphRow& s : kSignGlyphs)
    if (s.sign == sign && s.repha == repha && s.anusvara == anusvara) g = s.glyph;
  repha = anusvara = false;
  return g;
}

// Independent vowels: अ..औ, ॠ, ॡ, and ॲ..ॷ.
bool isVowelLetter(char32_t c) {
  return (c >= 0x0904 && c <= 0x0914) || c == 0x0960 || c == 0x0961 || (c >= 0x0972 && c <= 0x0977);
}

// End of the consonant cluster that starts at i (i itself when there is no consonant there):
// a consonant with an optional nukta, then any number of virama, consonant, optional nukta.
std::size_t clusterEnd(const char32_t* s, std::size_t n, std::size_t i) {
  if (i >= n || !isConsonant(s[i])) return i;
  std::size_t j = i + 1;
  if (j < n && s[j] == kNukta) ++j;
  while (j + 1 < n && s[j] == kVirama && isConsonant(s[j + 1])) {
    j += 2;
    if (j < n && s[j] == kNukta) ++j;
  }
  return j;
}

// Writes the codes of one cluster and returns how many there are. The longest key that can
// match is short, so candidates longer than it are never looked up: a long run of half forms
// costs linear time.
std::size_t appendCluster(const devCharts& t, std::u32string_view cl, byteSink& out) {
  std::size_t count = 0, a = 0;
  const std::size_t len = cl.size();
  std::array<char32_t, 16> key{};
  while (a < len) {
    char32_t hit = 0;
    std::size_t next = a;
    for (std::size_t i = std::min(len, a + t.longestKey); i > a && !hit; --i) {
      if (i < len && cl[i] == kVirama) {
        // A candidate followed by a virama is only tried together with it.
        std::size_t n = i - a + 1;
        if (n > t.longestKey) continue;
        std::copy(cl.begin() + std::ptrdiff_t(a), cl.begin() + std::ptrdiff_t(i), key.begin());
        key[n - 1] = kVirama;
        hit = t.revSeq(std::u32string_view(key.data(), n));
        next = i + 1;
      } else {
        hit = t.revSeq(cl.substr(a, i - a));
        next = i;
      }
    }
    if (hit) {
      out.put(hit);
      ++count;
      a = next;
      continue;
    }
    if (cl[a] == kVirama && a + 2 == len && cl[a + 1] == kRa) {
      out.put(std::string_view("´"));  // the rakar sign under a consonant that has no half form
      return count + 1;
    }
    char32_t one = t.revOne(cl[a]);
    out.put(one ? one : cl[a]);
    ++count;
    ++a;
  }
  return count;
}

// The decoder's replacements of sign sequences by the letters and signs they draw.
struct pairRule {
  char32_t first, second, result;
};
// clang-format off
constexpr pairRule kPairs[] = {
    {0x0905, 0x093E, 0x0906},  // अ ा -> आ
    {0x0906, 0x0947, 0x0913},  // आ े -> ओ
    {0x0906, 0x0948, 0x0914},  // आ ै -> औ
    {0x0906, 0x0945, 0x0911},  // आ ॅ -> ऑ
    {0x090F, 0x0947, 0x0910},  // ए े -> ऐ
    {0x0905, 0x0945, 0x0972},  // अ ॅ -> ॲ
    {0x090F, 0x0945, 0x090D},  // ए ॅ -> ऍ
    {0x093E, 0x0947, 0x094B},  // ा े -> ो
    {0x093E, 0x0948, 0x094C},  // ा ै -> ौ
    {0x093E, 0x0945, 0x0949},  // ा ॅ -> ॉ
    {0x0947, 0x093E, 0x094B},  // े ा -> ो
};
// clang-format on

// The pair rules as a table over (first, second), both by offset in the block: the joined
// character, or 0. Built from rules [From, To) of kPairs; rules that share a first character
// have different second ones, so their order inside the table does not matter.
template <std::size_t From, std::size_t To>
struct pairTable {
  std::array<std::uint8_t, 0x80> firstRow{}, secondCol{};  // 0: takes part in no rule
  std::array<std::array<char32_t, 8>, 8> joined{};
  constexpr pairTable() {
    std::uint8_t rows = 0, cols = 0;
    for (std::size_t k = From; k < To; ++k) {
      std::uint8_t& r = firstRow[kPairs[k].first - kBlock];
      std::uint8_t& c = secondCol[kPairs[k].second - kBlock];
      if (!r) r = ++rows;
      if (!c) c = ++cols;
      if (!joined[r][c]) joined[r][c] = kPairs[k].result;
    }
  }
};
constexpr pairTable<0, std::size(kPairs)> kFirstPass;
constexpr pairTable<1, 4> kSecondPass;  // आ, made by the first pass from अ ा, with its sign

inline std::uint32_t blockOffset(char32_t c) {
  const std::uint32_t o = c - kBlock;
  return o < 0x80 ? o : 0x7F;  // U+097F takes part in no rule
}

// The character that a and b join into under the table's rules, or 0.
template <std::size_t From, std::size_t To>
inline char32_t joined(const pairTable<From, To>& t, char32_t a, char32_t b) {
  return t.joined[t.firstRow[blockOffset(a)]][t.secondCol[blockOffset(b)]];
}

// Characters that the guess counts as legacy-looking besides U+00A0..U+00FF: the codes of क, ा,
// म, र, े, य, स, न, द, ु and two of the short-i glyphs.
constexpr std::string_view kLegacyLooking = "Hm_ao`gZXpw[";
constexpr std::array<bool, 128> legacyLookingAscii() {
  std::array<bool, 128> t{};
  for (char c : kLegacyLooking) t[std::size_t(c)] = true;
  return t;
}
constexpr std::array<bool, 128> kLegacyLookingAscii = legacyLookingAscii();

// Reph placement. Each reph glyph puts र and virama before the syllable that ends the text read
// so far: back over its signs, then over its consonant (or half form) and every (consonant,
// virama) pair before that. Instead of inserting into the middle of the text, the pairs are
// counted in front of the character they precede; since they are all alike, where inside such
// a group a new one goes makes no difference. The start of each consonant's cluster is worked
// out when the consonant arrives, so every reph costs constant time.
class rephPlacer {
 public:
  // Starts over for at most `most` characters.
  void clear(std::size_t most) {
    if (e_.size() < most + kFirst) e_.resize(most + kFirst);
    e_[0] = e_[1] = placed{};
    n_ = signsFrom_ = kFirst;
    beforeEnd_ = placed_ = 0;
  }
  // Without branches on the kind of character: text mixes letters and signs unpredictably.
  void add(char32_t c) {
    if (c == rephMark) return placeReph();
    const std::size_t j = n_++;
    const placed& p1 = e_[j - 1];
    const placed& p2 = e_[j - 2];
    const std::uint8_t cls = detail::classOf(c);
    const bool pairBefore = (cls == detail::kCons) & (p1.before == 0) & (p1.c == kVirama) & isConsonant(p2.c);
    const std::size_t start = pairBefore ? p2.start : j;
    const std::size_t signsFrom = beforeEnd_ > 0 ? j : signsFrom_;  // pairs in front end a run
    e_[j] = {c, beforeEnd_, start};  // the pairs waiting at the end go in front of c
    signsFrom_ = cls == detail::kMark ? signsFrom : j + 1;
    beforeEnd_ = 0;
  }
  // The placed text: at most size() characters written from out, returns the end.
  std::size_t size() const { return n_ - kFirst + 2 * placed_; }
  char32_t* emit(char32_t* out) const {
    for (std::size_t j = kFirst; j < n_; ++j) {
      for (std::size_t k = e_[j].before; k > 0; --k) *out++ = kRa, *out++ = kVirama;
      *out++ = e_[j].c;
    }
    for (std::size_t k = beforeEnd_; k > 0; --k) *out++ = kRa, *out++ = kVirama;
    return out;
  }

 private:
  struct placed {
    char32_t c = 0;
    std::size_t before = 0;  // र् pairs in front of c
    std::size_t start = 0;   // for a consonant: the start of the cluster it ends
  };
  // Two blank entries in front, so that looking back two never needs a test.
  static constexpr std::size_t kFirst = 2;
  std::size_t& groupAt(std::size_t j) { return j < n_ ? e_[j].before : beforeEnd_; }

  void placeReph() {
    const std::size_t m = signsFrom_;  // the trailing signs are e_[m..n_)
    std::size_t at = m;
    if (groupAt(m) == 0 && m > kFirst) {
      if (isConsonant(e_[m - 1].c)) {
        at = e_[m - 1].start;
      } else if (e_[m - 1].c == kVirama && e_[m - 1].before == 0 && isConsonant(e_[m - 2].c)) {
        at = e_[m - 2]
                 .start;  // a reph over a half form (र्क्, र्श्‌व) belongs to its cluster
      } else if (e_[m - 1].c == 0x0907) {
        e_[m - 1].c = 0x0908;  // इ with the reph glyph is how the font draws ई
        return;
      }
    }
    ++groupAt(at);
    ++placed_;
  }

  std::vector<placed> e_;  // the text without its reph letters: e_[kFirst..n_)
  std::size_t n_ = kFirst, beforeEnd_ = 0, signsFrom_ = kFirst, placed_ = 0;
};

}  // namespace

namespace dev {

void placeRephs(const std::u32string& in, std::u32string& out) {
  rephPlacer placer;
  placer.clear(in.size());
  for (char32_t c : in) placer.add(c);
  out.assign(placer.size(), 0);
  out.resize(std::size_t(placer.emit(out.data()) - out.data()));
}

std::string clusterCodes(std::u32string_view cluster) {
  byteSink out(cluster.size() * 3);
  appendCluster(charts(), cluster, out);
  return out.take();
}

std::string ldVowelSign(char32_t sign, bool& repha, bool& anusvara) {
  return signGlyph(sign, repha, anusvara);
}

}  // namespace dev

namespace {

// A line feed ends every syllable and every rule of either direction, so both convert a text
// line by line: the working buffers stay the size of a line however long the document is.
template <class Line>
std::string byLines(std::string_view text, std::size_t outGuess, Line&& line) {
  byteSink out(outGuess);
  for (std::size_t pos = 0;;) {
    const std::size_t nl = text.find('\n', pos);
    line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos), out);
    if (nl == std::string_view::npos) break;
    out.put('\n');
    pos = nl + 1;
  }
  return out.take();
}

void encodeLine(const devCharts& t, std::u32string_view s, byteSink& out) {
  const std::size_t n = s.size();
  for (std::size_t p = 0; p < n;) {
    const char32_t c = s[p];
    if (!isConsonant(c)) {
      if (c == kZwnj || c == kZwj) {
        // The font has no joiners; the letters around them are written as they stand.
      } else if (const char* v = t.vowel(c)) {
        out.put(std::string_view(v));
      } else if (char32_t code = t.revOne(c)) {
        out.put(code);
      } else {
        out.put(c == kShortI ? char32_t('p') : c);
      }
      ++p;
      continue;
    }

    bool repha = false;
    std::size_t from = p;
    if (c == kRa && p + 2 < n && s[p + 1] == kVirama && isConsonant(s[p + 2])) {
      repha = true;
      from = p + 2;
    }
    std::size_t to = clusterEnd(s.data(), n, from);
    if (to < n && s[to] == kVirama) ++to;
    std::size_t marksEnd = to, visargas = 0;
    bool anusvara = false, shortI = false;
    for (; marksEnd < n && isMark(s[marksEnd]); ++marksEnd) {
      anusvara |= s[marksEnd] == kAnusvara;
      shortI |= s[marksEnd] == kShortI;
    }
    // The short-i glyph goes first; which one depends on how many codes the cluster takes.
    const std::size_t glyphAt = out.size();
    if (shortI) out.put('[');
    const std::size_t count = appendCluster(t, s.substr(from, to - from), out);
    if (shortI) out.at(glyphAt) = anusvara ? 'q' : count <= 1 ? '[' : count == 2 ? '{' : 'p';
    for (std::size_t q = to; q < marksEnd; ++q) {
      const char32_t m = s[q];
      switch (m) {
        case kAnusvara:
        case kShortI: break;
        case kVisarga: ++visargas; break;
        case 0x093E: out.put('m'); break;
        case 0x0940:
        case 0x0947:
        case 0x0948: out.put(std::string_view(signGlyph(m, repha, anusvara))); break;
        case 0x0949: out.put(std::string_view("m°")); break;
        case 0x094B:
          out.put('m');
          out.put(std::string_view(signGlyph(0x0947, repha, anusvara)));
          break;
        case 0x094C:
          out.put('m');
          out.put(std::string_view(signGlyph(0x0948, repha, anusvara)));
          break;
        default: {
          char32_t code = t.revOne(m);
          out.put(code ? code : m);
        }
      }
    }
    if (shortI) anusvara = false;  // the "q" glyph carried it
    if (repha)
      out.put(std::string_view(anusvara ? "ª" : "©"));
    else if (anusvara)
      out.put(std::string_view("§"));
    // The visarga stands beside the syllable, after everything drawn above it; written before
    // the reph or anusvara glyph it would carry them and read back as र् after the visarga.
    for (; visargas > 0; --visargas) out.put(':');
    p = marksEnd;
  }
}

// The decoder's steps for one line, with buffers kept from line to line.
class lineDecoder {
 public:
  explicit lineDecoder(const devCharts& t) : t_(t) {}
  void operator()(std::string_view line, byteSink& out) {
    // The font's codes, with marker characters for the glyphs that sit away from their letters.
    // Every code point takes at least a byte of the line.
    const std::size_t most = line.size() * kMostPerCode + kMostPerCode;
    if (a_.size() < most) a_.resize(most);
    char32_t* w = a_.data();
    bool rephs = false;
    std::size_t extra = 0;
    eachCodePoint(line, [&](char32_t c) {
      if (c < 0x100) {
        const devCharts::shortText& d = t_.lowText[c];
        // A fixed-size copy, without a loop that would stop at an unpredictable length.
        if (d.len <= 4)
          std::copy_n(d.cps.begin(), 4, w);
        else
          std::copy_n(d.cps.begin(), d.cps.size(), w);
        w += d.len;
        rephs |= d.reph;
        extra += d.extra;
      } else if (const std::u32string* d = t_.decode(c)) {
        w = std::copy(d->begin(), d->end(), w);  // never a marker: the chart is built so
      } else {
        *w++ = c;
      }
    });
    const std::size_t n = std::size_t(w - a_.data());
    if (b_.size() < n + extra + kPad) b_.resize(n + extra + kPad);

    // Short-i placement, then reph placement, which a line without a reph glyph can skip.
    std::size_t len;
    if (rephs) {
      placer_.clear(n + extra);
      placeShortI(a_.data(), n, [this](char32_t c) { placer_.add(c); });
      if (b_.size() < placer_.size() + kPad) b_.resize(placer_.size() + kPad);
      len = std::size_t(placer_.emit(b_.data()) - b_.data());
    } else {
      char32_t* o = b_.data();
      placeShortI(a_.data(), n, [&o](char32_t c) { *o++ = c; });
      len = std::size_t(o - b_.data());
    }

    // Then the pair replacements and the visarga.
    std::fill_n(b_.data() + len, kPad, 0);  // joins with nothing
    writeOut(b_.data(), len, out);
  }

 private:
  // The pair replacements, the visarga and the UTF-8 form of b[0..len), in one loop; b has kPad
  // zeros after the text. The first pass of pairs scans left to right without overlap. The
  // second looks at the first pass's output again, for an आ followed by े, ै or ॅ; since the
  // first pass always joins a ready-made आ with such a sign, only an आ that it has just made
  // from अ ा can take part, and only with the character after the pair when that one is not
  // itself the start of a pair.
  static void writeOut(const char32_t* b, std::size_t len, byteSink& out) {
    char* o = out.reserve(4 * len);
    char32_t prev = 0;
    for (std::size_t i = 0; i < len; ++i) {
      char32_t x = b[i];
      if (const char32_t j = joined(kFirstPass, x, b[i + 1])) {
        x = j;
        ++i;
        const char32_t k = joined(kSecondPass, j, b[i + 1]);
        if (k && !joined(kFirstPass, b[i + 1], b[i + 2])) {
          x = k;
          ++i;
        }
      }
      // A colon after a Devanagari letter (consonant or independent vowel) or a sign is the
      // visarga; each colon is judged by the text as it stands before any colon is changed.
      o = text::writeUtf8(
          o, x == U':' && (isConsonant(prev) || isMark(prev) || isVowelLetter(prev)) ? kVisarga : x);
      prev = x;
    }
    out.done(o);
  }

  // The short-i glyph goes after the cluster that follows it (past any reph glyphs in between).
  template <class Put>
  static void placeShortI(const char32_t* s, std::size_t n, Put&& put) {
    for (std::size_t c = 0; c < n;) {
      const char32_t x = s[c];
      if (x != iMark && x != iAnusvaraMark) {
        put(x);
        ++c;
        continue;
      }
      std::size_t i = c + 1;
      while (i < n && s[i] == rephMark) ++i;
      const std::size_t k = clusterEnd(s, n, i);
      for (std::size_t j = c + 1; j < k; ++j) put(s[j]);
      put(kShortI);
      if (x == iAnusvaraMark) put(kAnusvara);
      c = k;
    }
  }

  static constexpr std::size_t kMostPerCode = std::tuple_size_v<decltype(devCharts::shortText::cps)>;
  static constexpr std::size_t kPad = 3;
  const devCharts& t_;
  std::vector<char32_t> a_, b_;
  rephPlacer placer_;
};

}  // namespace

std::string ToLegacyDev(std::string_view text) {
  const devCharts& t = charts();
  std::vector<char32_t> cps;
  return byLines(text, text.size(), [&t, &cps](std::string_view line, byteSink& out) {
    cps.clear();
    eachCodePoint(line, [&cps](char32_t c) { cps.push_back(c); });
    encodeLine(t, std::u32string_view(cps.data(), cps.size()), out);
  });
}

std::string FromLegacyDev(std::string_view legacy) {
  lineDecoder decode(charts());
  return byLines(legacy, legacy.size() + legacy.size() / 2, decode);
}

void devGuess::feed(std::string_view text) {
  // Counted by bytes, which gives the code-point counts of valid UTF-8 and lets a text be fed in
  // pieces that break between characters.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80 || b == ' ' || b == '\n') continue;
    ++n;
    if (b < 0x80) {
      h += kLegacyLookingAscii[b];
    } else if (b == 0xC3) {
      ++h;  // U+00C0..U+00FF
    } else if (b == 0xC2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      h += next >= 0xA0 && next <= 0xBF;  // U+00A0..U+00BF
    }
  }
}

bool devGuess::looksLegacy() const { return n >= 4 && 3 * h >= n; }

bool LooksLikeLegacyDev(std::string_view text) {
  devGuess g;
  g.feed(text);
  return g.looksLegacy();
}

}  // namespace legacy
