// Candidate ranking: the words of a typed word's loose bucket and of its skeleton bucket (when
// close enough), scored by edit distance with bonuses for common words, for the words that running
// text uses often and for the phonetic text.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/utf8.h"
#include "engines/engines.h"
#include "mobile/learn.h"
#include "mobile/mobile.h"
#include "mobile/utf.h"

namespace mobile {
namespace {

constexpr double kSkeletonPenalty = 0.8;
constexpr double kCommonBonus = 2;
constexpr double kPhonBonus = 0.6;
// Per natural log of (1 + the times running text uses the word).
constexpr double kUseBonus = 0.3;
// At most this much, less than one edit: running text of one kind (a program's interface) must
// not outvote what was typed.
constexpr double kUseMost = 0.9;
// Per edit between the finer spellings (aspirates, long vowels): half an edit of the loose forms,
// so that they mostly break ties.
constexpr double kFineWeight = 0.5;
// A word reached only through one of its less usual spellings (the nasal left out, letter by
// letter) gives way to one that the keys spell the usual way.
constexpr double kUnusualPenalty = 0.5;
// An aspirate or the h of "sh" left out, in edits of the finer spellings (a whole one, or half).
constexpr double kDroppedH = 0.5;

// Edits between the finer spellings of the keys and of a word, where a short vowel typed for a
// long one (a for A) costs nothing: phone typing mostly leaves length out. A long vowel typed
// where the word has a short one costs an edit as usual, and so does an aspirate or "sh" typed
// where the word has none; one that the keys leave out costs kDroppedH of an edit.
double fineEdits(std::string_view keys, std::string_view word) {
  auto same = [](char k, char w) {
    return k == w || (k == 'a' && (w == 'A' || w == '~')) || (k == 'i' && w == 'I') || (k == 'u' && w == 'U');
  };
  auto marksLetter = [](char c) {
    switch (c) {
      case 'k':
      case 'g':
      case 'j':
      case 't':
      case 'd':
      case 'p':
      case 'b':
      case 's': return true;
      default: return false;
    }
  };
  // In halves of an edit.
  constexpr int kEdit = 2, kDrop = int(kDroppedH * kEdit);
  constexpr std::size_t kSmall = 64;
  if (word.size() > kSmall) word = word.substr(0, kSmall);
  int rows[2][kSmall + 1];
  int* prev = rows[0];
  int* cur = rows[1];
  // Leaving out the word's letter j - 1.
  auto skip = [&](std::size_t j) {
    if (word[j - 1] == '~') return 0;  // a vowel said or not (Odia's final one)
    return word[j - 1] == 'h' && j >= 2 && marksLetter(word[j - 2]) ? kDrop : kEdit;
  };
  prev[0] = 0;
  for (std::size_t j = 1; j <= word.size(); ++j) prev[j] = prev[j - 1] + skip(j);
  for (std::size_t i = 1; i <= keys.size(); ++i) {
    cur[0] = int(i) * kEdit;
    for (std::size_t j = 1; j <= word.size(); ++j)
      cur[j] = std::min({prev[j] + kEdit, cur[j - 1] + skip(j),
                         prev[j - 1] + (same(keys[i - 1], word[j - 1]) ? 0 : kEdit)});
    std::swap(prev, cur);
  }
  return double(prev[word.size()]) / kEdit;
}

// The plain letter of a letter written with a nukta, precomposed; c itself for any other. The ya
// with a nukta is a letter of its own, the y of Bengali and Odia beside their ya said j.
char32_t withoutNukta(char32_t c) {
  // clang-format off
  switch (c) {
    case 0x0958: return 0x0915; case 0x0959: return 0x0916; case 0x095A: return 0x0917;
    case 0x095B: return 0x091C; case 0x095C: return 0x0921; case 0x095D: return 0x0922;
    case 0x095E: return 0x092B;
    case 0x09DC: return 0x09A1; case 0x09DD: return 0x09A2;
    case 0x0A33: return 0x0A32; case 0x0A36: return 0x0A38; case 0x0A59: return 0x0A16;
    case 0x0A5A: return 0x0A17; case 0x0A5B: return 0x0A1C; case 0x0A5E: return 0x0A2B;
    case 0x0B5C: return 0x0B21; case 0x0B5D: return 0x0B22;
    default: return c;
  }
  // clang-format on
}

// The candrabindu and the Gurmukhi tippi as the anusvara (bindi): the keys type all as n.
char32_t nasalAsAnusvara(char32_t c) {
  if (c < 0x0900 || c > 0x0D7F) return c;
  const char32_t block = c & ~char32_t(0x7F);
  return c - block == 0x01 || c == 0x0A70 ? block + 0x02 : c;
}

// Whether word writes the phonetic text with marks that the keys did not spell, so that the
// engine could not write them: a nukta (a letter with one where the text has the plain letter),
// the Gurmukhi addak that doubles the next consonant, another nasal mark for the one it wrote.
// Marks the text has must be in the word: keys that spelt a nukta ("z", "f") meant it. With
// lengthFree, also a word that writes a long vowel where the text has the short one, or the aa
// sign where it has a consonant's inherent vowel.
bool writesWithMarks(std::u32string_view text, std::u32string_view word, bool lengthFree) {
  auto mark = [&](std::size_t j) {
    const char32_t c = word[j];
    if (c == 0x0A71) return true;
    if (c < 0x0900 || c > 0x0D7F || (c & 0x7F) != 0x3C) return false;
    return j == 0 || word[j - 1] != (c & ~char32_t(0x7F)) + 0x2F;  // not a ya's
  };
  auto offset = [](char32_t c) { return c >= 0x0900 && c <= 0x0D7F ? int(c & 0x7F) : -1; };
  // A long aa sign where the text has a consonant's inherent vowel.
  auto longA = [&](std::size_t i, std::size_t j) {
    if (!lengthFree || offset(word[j]) != 0x3E || j == 0) return false;
    const int prev = offset(word[j - 1]);
    if (!((prev >= 0x15 && prev <= 0x39) || (prev >= 0x5C && prev <= 0x5F) || prev == 0x3C)) return false;
    const int next = i < text.size() ? offset(text[i]) : -1;
    return !(next >= 0x3E && next <= 0x4D) && !(next >= 0x55 && next <= 0x57);
  };
  // The long vowel for a short one (i, u, a as letters; i, u as signs).
  auto longer = [](char32_t t, char32_t w) {
    if (t < 0x0900 || t > 0x0D7F || (t & ~char32_t(0x7F)) != (w & ~char32_t(0x7F))) return false;
    switch (t & 0x7F) {
      case 0x05:
      case 0x07:
      case 0x09:
      case 0x3F:
      case 0x41: return w == t + 1;
      default: return false;
    }
  };
  std::size_t i = 0, j = 0;
  for (;;) {
    if (j < word.size() && ((mark(j) && !(i < text.size() && text[i] == word[j])) || longA(i, j))) {
      ++j;
      continue;
    }
    if (i == text.size() || j == word.size()) return i == text.size() && j == word.size();
    const char32_t t = text[i++], w = word[j++];
    if (t != w && nasalAsAnusvara(t) != nasalAsAnusvara(w) && withoutNukta(w) != t &&
        !(lengthFree && longer(t, w)))
      return false;
  }
}

// Odia says no vowel long or short and its inherent vowel as o, so the engine's reading of a typed
// i, u or a as the short vowel or the inherent one tells nothing about the word meant: ଆଖି and
// ଅଖି, ଧୀରେ and ଧିରେ both write what "akhi" and "dhire" say, and the word's standing decides.
bool phonLengthFree(std::string_view lang) { return lang == "or"; }

bool shortVowelsTyped(std::string_view lang) {
  return lang == "kn" || lang == "te" || lang == "ml" || lang == "ta";
}

}  // namespace

int levRunes(std::u32string_view a, std::u32string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  // Two rows of the table, over the shorter text; typed words fit the stack.
  constexpr std::size_t kSmall = 64;
  int smallRows[2][kSmall + 1];
  std::vector<int> bigRows;
  int* prev = smallRows[0];
  int* cur = smallRows[1];
  if (b.size() > kSmall) {
    bigRows.resize(2 * (b.size() + 1));
    prev = bigRows.data();
    cur = prev + b.size() + 1;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = int(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = int(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int sub = prev[j - 1] + (a[i - 1] != b[j - 1]);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string mobilePhon(std::u32string_view keys, std::string_view lang, std::string_view engine) {
  if (!shortVowelsTyped(lang)) return engines::compile(keys, lang, engine);
  // On a phone keyboard one e or o means the long vowel; doubled ones keep the engine's meaning.
  std::u32string k(keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char32_t c = keys[i];
    if (c != U'e' && c != U'o') continue;
    const bool pairedBefore = i > 0 && keys[i - 1] == c;
    const bool pairedAfter = i + 1 < keys.size() && keys[i + 1] == c;
    if (!pairedBefore && !pairedAfter) k[i] = c == U'e' ? U'E' : U'O';
  }
  return engines::compile(k, lang, engine);
}

std::vector<std::string> mobileCandidates(const mobileIndex* index, std::string_view keys,
                                          std::string_view phon, int max, const learntLang* learnt) {
  std::vector<std::string> out;
  if (max <= 0) return out;
  if (!index || keys.empty()) {
    out.emplace_back(phon);
    return out;
  }
  const mobileIndex& idx = *index;
  const std::string lk = looseOfKeysIn(keys, idx.lang);
  const utf::cpBuf lkCps(lk);
  const utf::cpBuf fk(looseFullOfKeysIn(keys, idx.lang));
  const std::string fine = fineOfKeys(keys);
  const utf::cpBuf phonCps(phon);
  const int within = int(lkCps.view().size() / 4) + 1;
  const bool lengthFree = phonLengthFree(idx.lang);

  std::vector<std::string_view> seen;
  std::vector<cand> cands;
  seen.reserve(kLooseCap + 3 * kSkelCap);
  cands.reserve(kLooseCap + 3 * kSkelCap);
  auto isSeen = [&](std::string_view w) { return std::find(seen.begin(), seen.end(), w) != seen.end(); };
  // The word at hand: its code points, which other spellings apply, and its rough spellings,
  // each made once (a skeleton bucket's word is checked and then scored with the same ones).
  std::u32string wordCps;
  wordCps.reserve(64);
  std::string rough[kVariantCount];  // by variant
  std::uint64_t made = 0;
  unsigned variants = 0;
  auto load = [&](std::string_view w) {
    wordCodePoints(w, wordCps);
    variants = romanVariantsOf(wordCps, idx.north);
    made = 0;
  };
  auto roughOf = [&](unsigned v) -> const std::string& {
    if (!((made >> v) & 1u)) {
      rough[v] = romanRoughOf(wordCps, idx.north, v);
      made |= std::uint64_t(1) << v;
    }
    return rough[v];
  };
  // The word at hand, loaded.
  auto consider = [&](wordNo n, double penalty) {
    const std::string_view w = idx.words[n];
    seen.push_back(w);
    // The nearest of the word's spellings.
    auto full = [&](unsigned v) { return foldWord(collapse(roughOf(v)), idx.lang); };
    double dist = levRunes(fk.view(), utf::cpBuf(full(0)).view());
    unsigned best = 0;
    for (unsigned v = 1; v <= variants && dist > 0; ++v) {
      if (!spellingOf(v, variants, idx.north) || (v & kUnusualSpellings)) continue;
      if (const int d = levRunes(fk.view(), utf::cpBuf(full(v)).view()); d < dist) dist = d, best = v;
    }
    // The less usual spellings on top of the nearest usual one, when they could come nearer.
    const unsigned unusual = variants & kUnusualSpellings;
    for (unsigned u = unusual; u && dist > kUnusualPenalty; u = (u - 1) & unusual)
      if (spellingOf(best | u, variants, idx.north))
        dist = std::min(dist, levRunes(fk.view(), utf::cpBuf(full(best | u)).view()) + kUnusualPenalty);
    double score = dist + penalty;
    score += kFineWeight * fineEdits(fine, fineOfWord(w, idx.north));
    if (idx.common.find(w) != idx.common.end()) score -= kCommonBonus;
    // The phonetic text, or a word that writes it with marks that the keys could not spell.
    if (w == phon || writesWithMarks(phonCps.view(), wordCps, lengthFree)) score -= kPhonBonus;
    if (const std::uint32_t used = idx.usesOf(n))
      score -= std::min(kUseMost, kUseBonus * std::log1p(double(used)));
    cands.push_back(cand{w, score, n});
  };

  for (wordNo n : idx.loose.find(lk)) {
    if (isSeen(idx.words[n])) continue;
    load(idx.words[n]);
    consider(n, 0);
  }
  // The words of a skeleton bucket that are close enough to what was typed.
  auto nearOf = [&](std::span<const wordNo> bucket) {
    for (wordNo n : bucket) {
      const std::string_view w = idx.words[n];
      if (isSeen(w)) continue;
      load(w);
      // Within the edits allowed; a length apart by more needs no table.
      auto nearForm = [&](unsigned v) {
        const utf::cpBuf form(foldWord(looseNorm(roughOf(v)), idx.lang));
        const std::size_t a = lkCps.view().size(), b = form.view().size();
        if ((a > b ? a - b : b - a) > std::size_t(within)) return false;
        return levRunes(lkCps.view(), form.view()) <= within;
      };
      bool near = nearForm(0);
      for (unsigned v = 1; v <= variants && !near; ++v)
        if (spellingOf(v, variants, idx.north) && !(v & kUnusualSpellings)) near = nearForm(v);
      const unsigned unusual = variants & kUnusualSpellings;
      for (unsigned u = unusual; u && !near; u = (u - 1) & unusual)
        if (spellingOf(u, variants, idx.north)) near = nearForm(u);
      if (near) consider(n, kSkeletonPenalty);
    }
  };
  const std::string sk = skeleton(lk);
  nearOf(idx.skel.find(sk));
  // An m typed before a stop is the anusvara's m, or an m whose vowel was left out (नामक "namka"):
  // the words of the skeleton that keeps it too.
  if (lk.find('n') != std::string::npos && keys.find_first_of("mM") != std::string_view::npos) {
    const std::string skM = skeleton(looseOfKeysIn(keys, idx.lang, false));
    if (skM != sk) nearOf(idx.skel.find(skM));
  }
  // A y typed or left out: the words without one under the skeleton without it, and those with
  // one under it without.
  const std::string ny = withoutY(sk);
  if (ny != sk) nearOf(idx.skel.find(ny));
  nearOf(idx.skelNoY.find(ny));
  if (learnt) {
    // The learnt words are filed under the loose form of the keys alone.
    applyLearnt(*learnt, looseOfKeys(keys), cands);
    for (std::size_t i = seen.size(); i < cands.size(); ++i) seen.push_back(cands[i].w);
  }

  std::sort(cands.begin(), cands.end(), [](const cand& a, const cand& b) {
    return a.score != b.score ? a.score < b.score : a.order < b.order;
  });
  for (const cand& c : cands) {
    if (out.size() == std::size_t(max)) return out;
    out.emplace_back(c.w);
  }
  if (out.size() < std::size_t(max) && !isSeen(phon)) out.emplace_back(phon);
  return out;
}

std::string mobileBest(const indexStore& store, std::u32string_view keys, std::string_view lang,
                       std::string_view phon, const learntLang* learnt) {
  // A backslash escapes the word from replacement.
  if (keys.find(U'\\') != std::u32string_view::npos) return std::string(phon);
  const indexPtr idx = mobileIndexFor(store, lang);
  std::vector<std::string> best = mobileCandidates(idx.get(), text::toUtf8(keys), phon, 1, learnt);
  return best.empty() ? std::string(phon) : std::move(best.front());
}

std::string mobileBest(std::u32string_view keys, std::string_view lang, std::string_view phon,
                       const learntLang* learnt) {
  return mobileBest(mainStore(), keys, lang, phon, learnt);
}

}  // namespace mobile
