#pragma once
// What the user's own typing taught mobile typing, on this computer only: how often each word was
// kept, and which words were kept for a typed word's loose keys. Ranking reads an immutable
// snapshot of one language; the store that keeps the counts and their file publishes a new
// snapshot after each change.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mobile/mobile.h"

namespace mobile {

// One language's learnt words, never changed once published.
struct learntLang {
  // word -> times the user kept it, whatever the keys
  std::unordered_map<std::string, std::uint32_t> kept;
  // loose form of typed keys (looseOfKeys) -> the words kept for those keys and how often
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> byKeys;
};
using learntPtr = std::shared_ptr<const learntLang>;

// Lowers the score of learnt words among the scored candidates, and adds the words kept for these
// loose keys that the dictionary search did not find (their cand.w points into learnt). A word
// kept for the same keys comes before every word that was not; more kept comes first.
void applyLearnt(const learntLang& learnt, std::string_view looseKeys, std::vector<cand>& cands);

}  // namespace mobile
