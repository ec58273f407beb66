#pragma once
// The engine setting's cell. The key handler reads it on every key, so it is an atomic cell
// rather than a field under stateLock. Engines never read it: their callers pass the engine.
#include <string_view>

namespace app {

// Takes "phonetic", "classic", "mobile" and the old names ("kgp", "keypad"); anything else is
// ignored and false is returned.
bool storeEngine(std::string_view value);
void clearEngine();                // back to "never set"
std::string_view storedEngine();   // "" when never set
std::string_view currentEngine();  // the stored engine, or "classic"

}  // namespace app
