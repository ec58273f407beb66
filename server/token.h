#pragma once
// The local API's secret: one random token per start. Every /api request must carry it, in the
// cookie the window gets from its launch address or in a header for programs of the same user;
// 127.0.0.1 is shared by every user of the machine, and a page of another site must not act.
#include <filesystem>
#include <string>
#include <string_view>

namespace server {

inline constexpr const char* kTokenHeader = "X-QOLU-Token";
inline constexpr const char* kTokenParam = "t";         // the launch address's query parameter
inline constexpr const char* kTokenFile = "api-token";  // in the data folder, for the hand-over
inline constexpr const char* kOpenFromTray = "Open QOLU from its tray icon or the Start menu.";

// 32 bytes of the system's random source as hex; empty when the source failed.
std::string newApiToken();

// The token of this process's local server; empty until startLocal made one.
const std::string& localToken();
void setLocalToken(std::string token);

// The name of the cookie that carries the token of the server on port. Cookies do not tell ports
// apart, so the name does.
std::string tokenCookieName(int port);

// The address the window opens with: http://127.0.0.1:port/?t=token.
std::string launchAddress(int port, std::string_view token);

// Writes token to dir/api-token through a temporary file renamed over it, readable by this user
// only where the system allows; false when it could not be written.
bool writeTokenFile(const std::filesystem::path& dir, const std::string& token);
// The token in dir/api-token; empty when there is none.
std::string readTokenFile(const std::filesystem::path& dir);

// Equal strings, compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace server
