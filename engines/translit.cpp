// Placeholder until the transliteration engines land; not a finished engine.
#include "app/utf8.h"
#include "engines/engines.h"
namespace engines {
std::string compileOther(std::u32string_view keys, std::string_view) { return text::toUtf8(keys); }
}
