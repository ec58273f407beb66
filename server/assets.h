#pragma once
// Serving the files built into the program (assets::find) to the pages.
#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Where serveAsset finds the tree's files: assets::find unless a test put its own tree in.
// Empty means absent. Set it before a server starts; it is read by every request.
using assetSource = std::function<std::string_view(std::string_view name)>;
void setAssetSource(assetSource source);  // an empty function restores assets::find

// A second tree looked in when the first has no such file: the big page media that only the
// programs carry (assets::findMedia). Unset means none.
void setMediaSource(assetSource source);

// The font installer's answer for a name under "fonts/" that the tree does not hold: the bytes of
// an installed TrueType file standing for it, or nothing. Unset until the installer links it.
using fontSource = std::function<std::optional<std::string>(std::string_view name)>;
void setFontSource(fontSource source);

// A request path made into a tree name: backslashes count as slashes, repeated slashes collapse,
// "." goes, ".." takes off the element before it but never climbs above the root, and the leading
// slash is dropped; nothing left means "index.html".
std::string cleanAssetPath(std::string_view path);

// By the text from the last "." of the last element, compared exactly (".PNG" is not ".png").
const char* contentTypeFor(std::string_view name);

// Answers with the tree's file for a path: name + ".z" as stored for a client that accepts gzip
// and decompressed for one that does not, else the file itself, else an installed font, else 404.
// Every answer forbids framing (Content-Security-Policy frame-ancestors 'none', X-Frame-Options).
void serveAsset(httplib::Response& w, const httplib::Request& req, std::string_view name);

// Answers with the decompressed content of a gzip byte string that lives as long as the program;
// 500 with no body when its gzip header cannot be read.
void writeGunzip(httplib::Response& w, std::string_view stored);

}  // namespace server
