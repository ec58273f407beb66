/*
 * Answers the mobile typing requests as JSON, taking candidates from the language's index and
 * learnt words, and passing learn and forget requests to the learnt store.
 */
#include "mobile/api.h"

#include "base/utf8.h"

namespace mobile {

nlohmann::json mobileAPI(const indexStore& store, std::string_view keys, std::string_view lang,
                         std::string_view engine, const learntStore* learnt) {
  const std::u32string k = text::fromUtf8(keys);
  const std::string phon = mobilePhon(k, lang, engine);
  const indexPtr idx = mobileIndexNow(store, lang);
  // This pointer keeps the snapshot alive while the candidates are ranked, even if a newer one is
  // published meanwhile.
  const learntPtr words = learnt ? learnt->learntFor(lang) : nullptr;
  // A null index gives "ready" false, but candidates are still asked for, with the learnt words if
  // there are any.
  return nlohmann::json{{"phon", phon},
                        {"ready", idx != nullptr},
                        {"cands", mobileCandidates(idx.get(), text::toUtf8(k), phon, 8, words.get())}};
}

nlohmann::json mobileAPI(std::string_view keys, std::string_view lang, std::string_view engine) {
  const std::shared_ptr<learntStore> learnt = mainLearnt();
  return mobileAPI(mainStore(), keys, lang, engine, learnt.get());
}

nlohmann::json learnAPI(learntStore& learnt, std::string_view keys, std::string_view lang,
                        std::string_view word) {
  std::string refusal = learnRefusal(lang, keys, word);
  // The store is tried only when learnRefusal has no objection, so its reason takes precedence.
  if (refusal.empty() && !learnt.learn(lang, keys, word)) refusal = "too many words at once; try again";
  if (!refusal.empty()) return nlohmann::json{{"learnt", false}, {"error", refusal}};
  learnt.settle();
  return nlohmann::json{{"learnt", true}};
}

nlohmann::json forgetAPI(learntStore& learnt) {
  if (learnt.forget()) return nlohmann::json{{"forgotten", true}};
  return nlohmann::json{{"forgotten", false}, {"error", learnt.lastError()}};
}

}  // namespace mobile
