#include "mobile/api.h"

#include "base/utf8.h"

namespace mobile {

nlohmann::json mobileAPI(const indexStore& store, std::string_view keys, std::string_view lang,
                         std::string_view engine) {
  const std::u32string k = text::fromUtf8(keys);
  const std::string phon = mobilePhon(k, lang, engine);
  const indexPtr idx = mobileIndexNow(store, lang);
  return nlohmann::json{{"phon", phon},
                        {"ready", idx != nullptr},
                        {"cands", mobileCandidates(idx.get(), text::toUtf8(k), phon, 8)}};
}

nlohmann::json mobileAPI(std::string_view keys, std::string_view lang, std::string_view engine) {
  return mobileAPI(mainStore(), keys, lang, engine);
}

}  // namespace mobile
