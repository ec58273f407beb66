#pragma once
// The document converter's options from the user's settings: the legacy fonts kept, the Unicode
// fonts converted runs get, and the legacy fonts runs converted back get.
#include "document/convert.h"
#include "state/settings.h"
#include "state/state.h"

namespace server {

// The fonts as a settings file has them, cleaned as loading cleans them (app::setDocumentFontsLocked):
// list entries with a bad name or script are left out, a Unicode font that is not a valid name is
// the default. A legacy font of a script that is "" is the first of the list of that script, or ""
// when the list has none. The direction, the script and the progress are the caller's.
document::options documentOptions(const app::settingsFile& f);
document::options documentOptions(const app::documentFonts& fonts);

}  // namespace server
