#pragma once
// The typing state the engine shares with the other programs through settings.json in the data
// folder: read when an input context gets the focus, so a change made in qolu's pages applies at
// the next focus, and written when the user picks a method in the framework's menu or switches to
// a language's engine.
#include <filesystem>
#include <string>
#include <string_view>

namespace ime {

// The method ("classic", "phonetic" or "mobile") settings.json in dir names; "" when the file is
// missing, unreadable or names none.
std::string sharedMethod(const std::filesystem::path& dir);
// What settings.json in dir says: the method as above, typing in every app on (its keysOn): 1 on,
// 0 off, -1 when the file is missing or unreadable; and the language (keysLang) when it is one of
// the catalogue's.
struct sharedState {
  std::string method;
  int on = -1;
  std::string lang;
  bool operator==(const sharedState&) const = default;
};
sharedState readShared(const std::filesystem::path& dir);
// Sets the method in dir's settings.json, every other member as it was (the file is replaced
// whole). false when there is no such file: one is only made by qolu, whose first start would
// otherwise not count as one.
bool writeSharedMethod(const std::filesystem::path& dir, std::string_view method);
// The same for the language: the user switched to the language's engine in the framework.
bool writeSharedLang(const std::filesystem::path& dir, std::string_view lang);

// Whether QOLU's component description (qolu.xml) is where the framework reads components: the
// folders of componentPath (IBUS_COMPONENT_PATH, ':'-separated) or, when that is empty, the system
// folder; and the user's folder under userData, which --install adds to the session's path.
bool engineInstalled(std::string_view componentPath, const std::filesystem::path& userData);

}  // namespace ime
