// The XML parts of a document: which ones hold text, the set-up part (styles) and the conversion
// of one part, shared by both formats; docx.cpp and odt.cpp walk their own trees.
#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "document/parts.h"
#include "document/parts_xml.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"

namespace document {

namespace xml {

std::size_t nodeStart(const pugi::xml_node& n) {
  const std::ptrdiff_t off = n.offset_debug();
  if (off < 0) return 0;
  switch (n.type()) {
    case pugi::node_element: return static_cast<std::size_t>(off) - 1;  // the name follows '<'
    case pugi::node_cdata: return static_cast<std::size_t>(off) - 9;    // "<![CDATA["
    case pugi::node_comment: return static_cast<std::size_t>(off) - 4;  // "<!--"
    case pugi::node_pi: return static_cast<std::size_t>(off) - 2;       // "<?"
    default: return static_cast<std::size_t>(off);
  }
}

std::size_t tagEnd(std::string_view src, std::size_t lt) {
  char quote = 0;
  for (std::size_t i = lt + 1; i < src.size(); ++i) {
    const char c = src[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return src.size();
}

bool selfClosing(std::string_view src, std::size_t lt) {
  const std::size_t e = tagEnd(src, lt);
  return e >= 2 && src[e - 1] == '>' && src[e - 2] == '/';
}

namespace {
std::size_t after(std::string_view src, std::size_t from, std::string_view what) {
  const std::size_t p = src.find(what, from);
  return p == std::string_view::npos ? src.size() : p + what.size();
}
}  // namespace

std::size_t nodeEnd(std::string_view src, const pugi::xml_node& n) {
  const std::size_t start = nodeStart(n);
  switch (n.type()) {
    case pugi::node_pcdata: return std::min(src.find('<', start), src.size());
    case pugi::node_cdata: return after(src, start, "]]>");
    case pugi::node_comment: return after(src, start, "-->");
    case pugi::node_pi: return after(src, start, "?>");
    case pugi::node_element: break;
    default: return tagEnd(src, start);
  }
  // An element: down the chain of last children to one that ends by itself, then the end tags
  // of the chain back up. Only that chain is walked, so this is linear in the depth.
  std::vector<pugi::xml_node> chain{n};
  std::size_t pos = 0;
  for (;;) {
    const pugi::xml_node c = chain.back();
    if (c.type() != pugi::node_element) {
      pos = nodeEnd(src, c);
      chain.pop_back();
      break;
    }
    const std::size_t te = tagEnd(src, nodeStart(c));
    if (te >= 2 && src[te - 2] == '/') {
      pos = te;
      chain.pop_back();
      break;
    }
    if (!c.last_child()) {
      pos = te;
      break;
    }
    chain.push_back(c.last_child());
  }
  for (std::size_t i = 0; i < chain.size(); ++i)
    pos = after(src, std::min(src.find("</", pos), src.size()), ">");
  return pos;
}

std::pair<std::size_t, std::size_t> textRange(std::string_view src, const pugi::xml_node& n) {
  return {nodeStart(n), nodeEnd(src, n)};
}

std::string escapeText(std::string_view s) {
  std::string o;
  o.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '\r': o += "&#13;"; break;
      default: o += c;
    }
  }
  return o;
}

std::string escapeAttr(std::string_view s) {
  std::string o;
  o.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\t': o += "&#9;"; break;
      case '\n': o += "&#10;"; break;
      case '\r': o += "&#13;"; break;
      default: o += c;
    }
  }
  return o;
}

std::string textOf(const pugi::xml_node& n) {
  std::string s;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

std::string prefixFor(const pugi::xml_node& root, const char* uri, const char* fallback) {
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    if (std::strcmp(a.value(), uri) != 0) continue;
    const std::string_view nm = a.name();
    if (nm == "xmlns") return "";
    if (nm.substr(0, 6) == "xmlns:") return std::string(nm.substr(6)) + ":";
  }
  return fallback;
}

std::string lower(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return o;
}

std::string edits::apply(std::string_view src) const {
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return list[a].b < list[b].b; });
  std::string out;
  std::size_t grow = 0;
  for (const one& e : list) grow += e.s.size();
  out.reserve(src.size() + grow);
  std::size_t pos = 0;
  for (std::size_t i : order) {
    const one& e = list[i];
    if (e.b < pos) continue;  // overlapping edits are never made; keep the first
    out.append(src.substr(pos, e.b - pos));
    out += e.s;
    pos = e.e;
  }
  out.append(src.substr(pos));
  return out;
}

const std::string& newFont(const options& opt, script s) {
  if (opt.to == direction::toUnicode) return s == script::kn ? opt.unicodeFontKn : opt.unicodeFontDev;
  return s == script::kn ? opt.legacyFontKn : opt.legacyFontDev;
}

namespace {

std::string convert(direction to, script s, std::string_view t) {
  if (to == direction::toUnicode) return s == script::kn ? legacy::FromLegacyKn(t) : legacy::FromLegacyDev(t);
  return s == script::kn ? legacy::ToLegacyKn(t) : legacy::ToLegacyDev(t);
}

// The characters Windows-1252 puts at 0x80..0x9F, which legacy Devanagari text carries.
bool cp1252Extra(char32_t c) {
  switch (c) {
    case 0x20AC:
    case 0x201A:
    case 0x0192:
    case 0x201E:
    case 0x2026:
    case 0x2020:
    case 0x2021:
    case 0x02C6:
    case 0x2030:
    case 0x0160:
    case 0x2039:
    case 0x0152:
    case 0x017D:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2022:
    case 0x2013:
    case 0x2014:
    case 0x02DC:
    case 0x2122:
    case 0x0161:
    case 0x203A:
    case 0x0153:
    case 0x017E:
    case 0x0178:
    case 0x2219: return true;
    default: return false;
  }
}

// What a text holds, for the guess.
struct textStats {
  std::size_t counted = 0;                // code points other than white space
  std::size_t high = 0;                   // Latin-1 letters and signs U+00A1..U+00FF (not the no-break space)
  std::size_t latin = 0;                  // ASCII letters
  std::size_t knOther = 0, devOther = 0;  // letters of the other scripts, for each script
  std::size_t beyond = 0;                 // code points no legacy text holds (beyond Latin-1 and cp1252)
  bool kn = false, dev = false;           // letters of the Unicode scripts
};

textStats statsOf(std::string_view t) {
  textStats s;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c = 0;
    i += text::sequenceAt(t, i, c);
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == 0xA0) continue;
    ++s.counted;
    if (c >= 0xA1 && c <= 0xFF)
      ++s.high;
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      ++s.latin;
    else if (c >= 0x0C80 && c <= 0x0CFF)
      s.kn = true, ++s.beyond, ++s.devOther;
    else if (c >= 0x0900 && c <= 0x097F)
      s.dev = true, ++s.beyond, s.knOther += c != 0x0964 && c != 0x0965;
    else if (c >= 0x0980 && c <= 0x0DFF)
      ++s.beyond, ++s.knOther, ++s.devOther;
    else if (c > 0xFF && !cp1252Extra(c))
      ++s.beyond;
  }
  return s;
}

// Fewer counted characters than this and the guess cannot tell.
constexpr std::size_t kGuessMin = 4;

bool upper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool lowerCase(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }
bool letter(char32_t c) { return upper(c) || lowerCase(c); }

// Whether a word has the shape of a word of a Latin alphabet: past the signs around it, no sign
// of Latin-1's upper half (£, ª, ¸) between its letters, and its letters all capitals or a
// capital or none and then small letters. Names with accents ("José", "Gürgün") pass the letter
// counts of the guesses, but legacy text puts signs and capitals inside its words.
bool latinWord(std::u32string_view w) {
  std::size_t b = 0, e = w.size();
  while (b < e && !letter(w[b])) ++b;
  while (e > b && !letter(w[e - 1])) --e;
  bool caps = true, small = true;
  for (std::size_t i = b; i < e; ++i) {
    const char32_t c = w[i];
    if (c >= 0xA1 && c <= 0xBF) return false;
    if (!letter(c)) continue;
    caps = caps && upper(c);
    if (i > b) small = small && lowerCase(c);
  }
  return caps || small;
}

bool latinWords(std::string_view t) {
  std::u32string w;
  for (std::size_t i = 0; i <= t.size();) {
    char32_t c = ' ';
    if (i < t.size())
      i += text::sequenceAt(t, i, c);
    else
      ++i;
    if (c == ' ' || c == '\n' || c == '\t' || c == 0xA0) {
      if (!w.empty() && !latinWord(w)) return false;
      w.clear();
    } else {
      w.push_back(c);
    }
  }
  return true;
}

// What a script's conversion of a text shows when the text was not legacy text of that script:
// vowel signs, viramas and nasal signs where no letter carries them, and Latin letters or signs
// of Latin-1 the table left. Counted in the converted (Unicode) text.
std::size_t misfits(std::string_view u, script s) {
  const char32_t base = s == script::kn ? 0x0C80 : 0x0900;
  auto in = [&](char32_t c) { return c >= base && c <= base + 0x7F; };
  std::size_t n = 0;
  char32_t prev = ' ';
  for (std::size_t i = 0; i < u.size();) {
    char32_t c = 0;
    i += text::sequenceAt(u, i, c);
    if (c == 0x200C || c == 0x200D) continue;
    const char32_t o = c - base, p = prev - base;
    const bool pCons = in(prev) && ((p >= 0x15 && p <= 0x39) || (p >= 0x58 && p <= 0x5F));
    const bool pVowel = in(prev) && p >= 0x04 && p <= 0x14;
    const bool pSign = in(prev) && ((p >= 0x3C && p <= 0x4D) || (p >= 0x55 && p <= 0x57) || p <= 0x03);
    if (in(c) && o <= 0x03)
      n += !(pCons || pVowel || pSign);  // a nasal sign or visarga after a letter or a sign
    else if (in(c) && ((o >= 0x3C && o <= 0x4D) || (o >= 0x55 && o <= 0x57)))
      n += !(pCons || pSign);  // a vowel sign, virama or nukta after a consonant
    else if (!in(c) && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80))
      ++n;
    prev = c;
  }
  return n;
}

// The guess on a text in a font nobody listed, from the text alone: bit 1 Kannada, bit 2
// Devanagari, 3 when it cannot tell the two apart. Text without any sign of the upper half of
// Latin-1 is never taken for Devanagari: many English words look like it to the letter count
// alone. Legacy Kannada text passes both guesses, so when both say yes the text's way back
// decides (the script whose conversion, written back, gives the text again, when only one does),
// then the conversion that reads as the script's writing (fewer misfits). latin: the text's
// words all look like words of a Latin alphabet, which is never legacy text.
unsigned guessOf(std::string_view t, const textStats& s, bool& latin) {
  latin = s.counted >= kGuessMin && latinWords(t);
  if (s.counted < kGuessMin || s.beyond > 0 || latin) return 0;
  unsigned g = 0;
  legacy::knGuess kg;
  kg.feed(t);
  if (kg.looksLegacy()) g |= 1;
  legacy::devGuess dg;
  dg.feed(t);
  if (dg.looksLegacy() && s.high > 0) g |= 2;
  if (g == 3) {
    const std::string kn = legacy::FromLegacyKn(t), dev = legacy::FromLegacyDev(t);
    const bool knBack = legacy::ToLegacyKn(kn) == t, devBack = legacy::ToLegacyDev(dev) == t;
    if (knBack != devBack) return knBack ? 1 : 2;
    const std::size_t mk = misfits(kn, script::kn), md = misfits(dev, script::dev);
    if (mk != md) return mk < md ? 1 : 2;
  }
  return g;
}

std::size_t countWords(std::string_view t) {
  std::size_t n = 0;
  bool in = false;
  for (char c : t) {
    const bool sp = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!sp && !in) ++n;
    in = !sp;
  }
  return n;
}

std::size_t cpStart(std::string_view s, std::size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Longer than this, a piece of text without spaces is not searched for clean splits.
constexpr std::size_t kLongWord = 96;

// Gives each piece of a group its share of the conversion of the joined text. A split between
// two pieces is clean when the conversion of the text before it is where the whole conversion
// begins; a split that is not clean moves to the nearest clean place, so no letter is cut. The
// conversions work within words: the text is cut after each space and the check is made inside
// the word holding the split (when the pieces, converted apart, give the whole conversion).
std::vector<std::string> shares(direction to, script s, const std::vector<std::string_view>& pieces,
                                const std::string& whole) {
  std::string joined;
  for (auto p : pieces) joined += p;
  std::vector<std::string> out(pieces.size());
  if (pieces.size() == 1) {
    out[0] = whole;
    return out;
  }
  // Most often the pieces converted apart give the whole conversion: every split is clean.
  {
    std::size_t at = 0;
    bool apart = true;
    for (std::size_t k = 0; k < pieces.size() && apart; ++k) {
      out[k] = convert(to, s, pieces[k]);
      apart = whole.compare(at, out[k].size(), out[k]) == 0;
      at += out[k].size();
    }
    if (apart && at == whole.size()) return out;
  }
  // Words: [start, end) in joined, each with its conversion and where it begins in whole.
  struct word {
    std::size_t b, e, ob;
    std::string conv;
  };
  std::vector<word> words;
  {
    std::size_t b = 0, ob = 0;
    bool ok = true;
    for (std::size_t i = 0; i <= joined.size(); ++i) {
      if (i == joined.size() || joined[i] == ' ' || joined[i] == '\n') {
        const std::size_t e = i == joined.size() ? i : i + 1;
        if (e > b) {
          word w{b, e, ob, convert(to, s, std::string_view(joined).substr(b, e - b))};
          if (whole.compare(ob, w.conv.size(), w.conv) != 0) {
            ok = false;
            break;
          }
          ob += w.conv.size();
          words.push_back(std::move(w));
        }
        b = e;
      }
    }
    if (!ok || ob != whole.size()) words.assign(1, word{0, joined.size(), 0, whole});
  }
  std::size_t pos = 0, prevOut = 0, wi = 0;
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    pos += pieces[k].size();
    while (wi + 1 < words.size() && words[wi].e <= pos) ++wi;
    const word& w = words[wi];
    std::size_t split;
    if (pos <= w.b) {
      split = w.ob;
    } else if (pos >= w.e || w.e - w.b > kLongWord) {
      split = w.ob + w.conv.size();  // a "word" this long is no word: it goes whole to one piece
    } else {
      std::string_view wt = std::string_view(joined).substr(w.b, w.e - w.b);
      auto cleanAt = [&](std::size_t q, std::size_t& o) {
        const std::string c = convert(to, s, wt.substr(0, q));
        if (w.conv.compare(0, c.size(), c) != 0) return false;
        o = c.size();
        return true;
      };
      const std::size_t p = pos - w.b;
      std::size_t o = 0;
      if (!cleanAt(p, o)) {
        // Step away from p one character at a time each way; the word's ends are clean.
        std::size_t lo = p, hi = p;
        for (;;) {
          if (lo > 0) {
            lo = cpStart(wt, lo - 1);
            if (lo == 0) {
              o = 0;
              break;
            }
            if (cleanAt(lo, o)) break;
          }
          if (hi < wt.size()) {
            ++hi;
            while (hi < wt.size() && (static_cast<unsigned char>(wt[hi]) & 0xC0) == 0x80) ++hi;
            if (hi == wt.size()) {
              o = w.conv.size();
              break;
            }
            if (cleanAt(hi, o)) break;
          }
          if (lo == 0 && hi == wt.size()) break;
        }
      }
      split = w.ob + o;
    }
    split = std::max(split, prevOut);
    out[k] = whole.substr(prevOut, split - prevOut);
    prevOut = split;
  }
  out.back() = whole.substr(prevOut);
  return out;
}

void noteUnsure(report& rep, std::string_view part, const std::string& font, std::string text) {
  ++rep.unsureCount;
  if (rep.unsure.size() < kUnsureListed) rep.unsure.push_back({std::string(part), font, std::move(text)});
}

}  // namespace

void plan(const options& opt, partsData& data, std::string_view part, std::vector<paragraph>& paras,
          std::vector<owner>& owners, report& rep) {
  std::unordered_map<std::string, script> listed;
  for (const legacyFont& f : opt.legacyFonts) listed.emplace(lower(f.name), f.scr);

  // Groups: runs of slots of one font and kind, with nothing but text between them. Going to
  // the legacy form, a piece holding Latin letters or letters of another script stands alone:
  // it is not text of the script.
  struct group {
    std::size_t para, first, last;  // slots [first, last]
    std::string text;
    enum { pending, leave, convert, unsure } v = pending;
    script scr = script::kn;
    bool both = false;  // both scripts' guesses say yes and the text does not tell them apart
  };
  std::vector<group> groups;
  const bool toU = opt.to == direction::toUnicode;
  for (std::size_t pi = 0; pi < paras.size(); ++pi) {
    auto& sl = paras[pi].slots;
    for (std::size_t i = 0; i < sl.size();) {
      std::size_t j = i;
      auto foreign = [&](const std::string& t) {
        const textStats st = statsOf(t);
        return st.latin + (opt.only == script::kn ? st.knOther : st.devOther) > 0;
      };
      bool solo = !toU && foreign(sl[i].text);
      while (!solo && j + 1 < sl.size() && !sl[j + 1].brk && sl[j + 1].kind == sl[i].kind &&
             lower(owners[sl[j + 1].owner].font) == lower(owners[sl[i].owner].font) &&
             (toU || !foreign(sl[j + 1].text)))
        ++j;
      group g{pi, i, j, {}};
      for (std::size_t k = i; k <= j; ++k) g.text += sl[k].text;
      groups.push_back(std::move(g));
      i = j + 1;
    }
  }

  // Every font of a run with text, counted once a run.
  {
    std::vector<char> seen(owners.size(), 0);
    for (auto& p : paras)
      for (auto& s : p.slots)
        if (!s.text.empty() && !seen[s.owner]) {
          seen[s.owner] = 1;
          if (!owners[s.owner].font.empty()) ++rep.fonts[owners[s.owner].font];
        }
  }

  for (group& g : groups) {
    const textStats st = statsOf(g.text);
    const std::string& font = owners[paras[g.para].slots[g.first].owner].font;
    if (!toU) {
      const bool has = opt.only == script::kn ? st.kn : st.dev;
      if (!has) {
        g.v = group::leave;
      } else if (st.latin + (opt.only == script::kn ? st.knOther : st.devOther) > 0) {
        g.v = group::unsure;
      } else {
        g.v = group::convert;
        g.scr = opt.only;
      }
      continue;
    }
    if (st.counted == 0) {
      g.v = group::leave;
      continue;
    }
    const std::string lf = lower(font);
    if (auto it = listed.find(lf); it != listed.end()) {
      g.scr = it->second;
      if (st.kn || st.dev)
        g.v = group::unsure;
      else
        g.v = group::convert;
      continue;
    }
    // A font nobody listed: the run's own text decides when it can.
    bool latin = false;
    const unsigned gs = guessOf(g.text, st, latin);
    if (latin) {
      g.v = group::leave;
    } else if (gs == 1 || gs == 2) {
      g.v = group::convert;
      g.scr = gs == 1 ? script::kn : script::dev;
      if (!lf.empty()) data.guessed[lf] |= gs;
    } else {
      g.both = gs == 3;
    }
  }
  // Text the guess cannot decide (too short, mixed, or legacy text of either script): in a font
  // whose other runs the guess found to be legacy text of one script, that script decides;
  // otherwise the user should look at it (legacy text of either script in any font, and anything
  // a conversion would change in a font found legacy). Runs the text decided are never touched
  // here, and plain Latin words never come here.
  for (group& g : groups) {
    if (g.v != group::pending) continue;
    g.v = group::leave;
    const std::string& font = owners[paras[g.para].slots[g.first].owner].font;
    auto it = data.guessed.find(lower(font));
    if (it == data.guessed.end() || font.empty()) {
      if (g.both) g.v = group::unsure;  // legacy text, of one script or the other
      continue;
    }
    if (it->second == 3) {
      g.v = group::unsure;
      continue;
    }
    const script s = it->second == 1 ? script::kn : script::dev;
    if (g.both) {  // both scripts' guesses say yes: the font's script
      g.v = group::convert;
      g.scr = s;
      continue;
    }
    // The font draws legacy text of one script: the plain guess of that script on this text is
    // enough (no sign of Latin-1's upper half needed); short or mixed text goes to the user.
    const textStats st = statsOf(g.text);
    bool says = false;
    if (st.counted >= kGuessMin && st.beyond == 0)
      says = s == script::kn ? legacy::looksLegacyKn(g.text) : legacy::LooksLikeLegacyDev(g.text);
    if (says) {
      g.v = group::convert;
      g.scr = s;
    } else if (convert(opt.to, s, g.text) != g.text) {
      g.v = group::unsure;
    }
  }

  std::vector<char> counted(owners.size(), 0);
  for (group& g : groups) {
    auto& sl = paras[g.para].slots;
    if (g.v == group::unsure) {
      noteUnsure(rep, part, owners[sl[g.first].owner].font, g.text);
      continue;
    }
    if (g.v != group::convert) continue;
    const std::string whole = convert(opt.to, g.scr, g.text);
    if (whole == g.text && toU) continue;  // nothing a converter changes: spaces, signs
    std::vector<std::string_view> pieces;
    for (std::size_t k = g.first; k <= g.last; ++k) pieces.push_back(sl[k].text);
    std::vector<std::string> sh = shares(opt.to, g.scr, pieces, whole);
    for (std::size_t k = g.first; k <= g.last; ++k) {
      sl[k].out = std::move(sh[k - g.first]);
      owner& o = owners[sl[k].owner];
      o.converted = true;
      o.scr = g.scr;
      if (!counted[sl[k].owner]) {
        counted[sl[k].owner] = 1;
        ++rep.runs;
      }
    }
    rep.words += countWords(whole);
  }
}

}  // namespace xml

std::vector<std::string> setupParts(kind k) {
  if (k == kind::docx) return {"word/styles.xml"};
  return {"styles.xml"};
}

bool isTextPart(kind k, std::string_view name) {
  if (k == kind::odt) return name == "content.xml" || name == "styles.xml";
  if (name.substr(0, 5) != "word/" || name.size() < 9 || name.substr(name.size() - 4) != ".xml") return false;
  const std::string_view base = name.substr(5, name.size() - 9);
  if (base.find('/') != std::string_view::npos) return false;
  if (base == "document" || base == "footnotes" || base == "endnotes" || base == "comments") return true;
  auto numbered = [&](std::string_view stem) {
    if (base.substr(0, stem.size()) != stem) return false;
    for (char c : base.substr(stem.size()))
      if (c < '0' || c > '9') return false;
    return true;
  };
  return numbered("header") || numbered("footer");
}

partsState beginParts(kind k, const options& opt) {
  partsState st;
  st.format = k;
  st.opt = &opt;
  st.data = std::make_shared<partsData>();
  if (opt.to == direction::toLegacy && xml::newFont(opt, opt.only).empty()) {
    st.why = failure::noLegacyFont;
    st.error = opt.only == script::kn ? "No legacy Kannada font is set: choose one in Settings."
                                      : "No legacy Devanagari font is set: choose one in Settings.";
  }
  return st;
}

bool readSetupPart(partsState& st, std::string_view name, std::string_view xmlText, std::string& error) {
  (void)name;
  if (!text::validUtf8(xmlText)) {
    error = "not UTF-8 text";
    return false;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result r =
      doc.load_buffer(xmlText.data(), xmlText.size(), xml::kParseOptions, pugi::encoding_utf8);
  if (!r) {
    error = std::string("not well-formed XML at byte ") + std::to_string(r.offset) + ": " + r.description();
    return false;
  }
  if (st.format == kind::docx)
    xml::readDocxStyles(*st.data, doc);
  else
    xml::readOdtStyles(*st.data, doc);
  return true;
}

partOutcome convertPart(partsState& st, std::string_view name, std::string_view xmlText, report& rep) {
  if (st.why != failure::none) {
    partOutcome o;
    o.ok = false;
    o.error = st.error;
    return o;
  }
  if (!text::validUtf8(xmlText)) {
    partOutcome o;
    o.ok = false;
    o.error = "not UTF-8 text";
    return o;
  }
  partOutcome o = st.format == kind::docx ? xml::convertDocx(st, name, xmlText, rep)
                                          : xml::convertOdt(st, name, xmlText, rep);
  if (o.changed) rep.parts.emplace_back(name);
  return o;
}

}  // namespace document
