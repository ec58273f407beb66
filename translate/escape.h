#pragma once
// Escaping of outside text for URLs and form bodies, byte by byte, so no text can change what a
// request means.
#include <string>
#include <string_view>

namespace translate {

// Query values and form fields: letters, digits and "-_.~" stay, space becomes "+", every other
// byte "%XX".
std::string queryEscape(std::string_view s);
// One path segment: also keeps "$&+,:;=@", turns space into "%20", and escapes a segment that is
// only dots, which would otherwise step out of the path.
std::string pathEscape(std::string_view s);

}  // namespace translate
