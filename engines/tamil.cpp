// Placeholder until the Tamil engine lands; not a finished engine.
#include "app/utf8.h"
#include "engines/engines.h"
namespace engines {
std::string compileTamil(std::u32string_view keys) { return text::toUtf8(keys); }
}
