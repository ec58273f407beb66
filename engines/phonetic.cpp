// Placeholder until the phonetic engine lands; not a finished engine.
#include "app/utf8.h"
#include "engines/engines.h"
namespace engines {
std::string compilePhonetic(std::u32string_view keys, std::string_view) { return text::toUtf8(keys); }
}
