// The learnt words' place in the ranking: a word the user kept for the same keys comes first,
// and a word kept often for other keys gains a little over its equals.
#include "mobile/learn.h"

#include <algorithm>
#include <cmath>

namespace mobile {
namespace {

// Far below any dictionary score, so that a word kept for these keys beats every other word.
constexpr double kSameKeys = -1000;
// A word kept for other keys: at most this much, growing with the log of the count.
constexpr double kKeptMost = 1.5;
constexpr double kKeptStep = 0.5;

}  // namespace

void applyLearnt(const learntLang& learnt, std::string_view looseKeys, std::vector<cand>& cands) {
  for (cand& c : cands) {
    const auto it = learnt.kept.find(std::string(c.w));
    if (it != learnt.kept.end())
      c.score -= std::min(kKeptMost, kKeptStep * std::log2(1.0 + double(it->second)));
  }
  const auto keys = learnt.byKeys.find(std::string(looseKeys));
  if (keys == learnt.byKeys.end()) return;
  wordNo extra = wordNo(-1);
  for (const auto& entry : keys->second) {
    const std::string& word = entry.first;
    const double score = kSameKeys - double(entry.second);
    auto it = std::find_if(cands.begin(), cands.end(), [&](const cand& c) { return c.w == word; });
    if (it != cands.end())
      it->score = std::min(it->score, score);
    else
      cands.push_back(cand{word, score, extra--});
  }
}

}  // namespace mobile
