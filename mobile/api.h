#pragma once
// The local API's mobile answers (candidates, learning a kept word, forgetting the learnt words),
// apart from the HTTP framing.
#include <string_view>

#include <nlohmann/json.hpp>

#include "mobile/learn_store.h"
#include "mobile/mobile.h"

namespace mobile {

// {"phon", "ready", "cands"} for the request's decoded "keys" and "lang", ranked with the
// language's learnt words of learnt (none: without); may wait about 2 s for the language's index.
// engine is the engine setting, which the phonetic text follows.
nlohmann::json mobileAPI(const indexStore& store, std::string_view keys, std::string_view lang,
                         std::string_view engine, const learntStore* learnt = nullptr);
// The program's index table and learnt words.
nlohmann::json mobileAPI(std::string_view keys, std::string_view lang, std::string_view engine);

// {"learnt": true} once the word is learnt for the keys (the next candidates rank with it), or
// {"learnt": false, "error"} with why it was refused.
nlohmann::json learnAPI(learntStore& learnt, std::string_view keys, std::string_view lang,
                        std::string_view word);
// {"forgotten": true}, or {"forgotten": false, "error"} when the file could not be emptied.
nlohmann::json forgetAPI(learntStore& learnt);

}  // namespace mobile
