#pragma once
// What the input-method framework is told about the engine program: one engine per language of
// the catalogue, in its order, each typing with the methods of the language (a property menu).
#include <string>
#include <string_view>

namespace ime {

// The bus name the program takes when the framework starts it.
inline constexpr std::string_view kBusName = "org.freedesktop.IBus.QOLU";
// An engine's name is this prefix and the language code.
inline constexpr std::string_view kEnginePrefix = "qolu-";
// The language of an engine name, "" when the name is not one of ours.
std::string engineLang(std::string_view engineName);

struct componentInfo {
  std::string exec;     // the command line the framework runs
  std::string icon;     // an icon file or a theme icon name
  std::string version;  // the program's version
};
// The component description (UTF-8 XML).
std::string componentXml(const componentInfo& info);

}  // namespace ime
