/*
 * Turns the user's font settings into converter options in one pass: the cleaned legacy list
 * first, then the font chosen for each script, with fallbacks.
 */
#include "server/document_opts.h"

namespace server {

document::options documentOptions(const app::documentFonts& fonts) {
  document::options o;
  // A script other than "dev" becomes kn.
  for (const app::legacyFontName& f : app::cleanLegacyFonts(fonts.legacy))
    o.legacyFonts.push_back({f.name, f.script == "dev" ? document::script::dev : document::script::kn});
  o.unicodeFontKn = app::validFontName(fonts.unicodeKn) ? fonts.unicodeKn : app::kUnicodeFontKn;
  o.unicodeFontDev = app::validFontName(fonts.unicodeDev) ? fonts.unicodeDev : app::kUnicodeFontDev;
  // Reads o.legacyFonts, so the list must be filled before this runs. With a list of A (kn) and B
  // (dev), an invalid choice for dev gives B.
  const auto legacyOf = [&](const std::string& chosen, document::script scr) -> std::string {
    if (app::validFontName(chosen)) return chosen;
    for (const document::legacyFont& f : o.legacyFonts)
      if (f.scr == scr) return f.name;
    return "";
  };
  o.legacyFontKn = legacyOf(fonts.legacyKn, document::script::kn);
  o.legacyFontDev = legacyOf(fonts.legacyDev, document::script::dev);
  return o;
}

document::options documentOptions(const app::settingsFile& f) {
  return documentOptions(
      app::documentFonts{f.LegacyFonts, f.UnicodeFontKn, f.UnicodeFontDev, f.LegacyFontKn, f.LegacyFontDev});
}

}  // namespace server
