#pragma once
// The local API's mobile-candidates answer, apart from the HTTP framing.
#include <string_view>

#include <nlohmann/json.hpp>

#include "mobile/mobile.h"

namespace mobile {

// {"phon", "ready", "cands"} for the request's decoded "keys" and "lang"; may wait about 2 s for
// the language's index.
// engine is the engine setting, which the phonetic text follows.
nlohmann::json mobileAPI(const indexStore& store, std::string_view keys, std::string_view lang,
                         std::string_view engine);
nlohmann::json mobileAPI(std::string_view keys, std::string_view lang, std::string_view engine);

}  // namespace mobile
