/*
 * Builds the XML that describes the engines to the input-method framework, and maps an engine name
 * back to its language. componentXml writes the program's own fields, then one engine block per
 * catalogue language, passing each value through element and escaped. The names it forms from
 * kEnginePrefix and the code are the ones engineLang takes apart, so both must keep the same
 * scheme.
 */
#include "ime/component.h"

#include "base/catalog.h"

namespace ime {
namespace {

// Each input character is handled once, so the ampersands added here are not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters match no case and pass
// unchanged.
void escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
}

// Only value is escaped; name goes in as it is and must already be a valid tag name.
void element(std::string& out, std::string_view indent, std::string_view name, std::string_view value) {
  out += indent;
  out += '<';
  out += name;
  out += '>';
  escaped(out, value);
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace

std::string engineLang(std::string_view engineName) {
  if (!engineName.starts_with(kEnginePrefix)) return {};
  const std::string_view code = engineName.substr(kEnginePrefix.size());
  // For "qolu-kn" the code looked up is "kn"; a code outside the catalogue gives an empty string,
  // like a wrong prefix.
  return catalog::known(code) ? std::string(code) : std::string();
}

std::string componentXml(const componentInfo& info) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<component>\n";
  element(out, "  ", "name", kBusName);
  element(out, "  ", "description", "QOLU: typing in the scripts of India and other alphabets");
  element(out, "  ", "exec", info.exec);
  element(out, "  ", "version", info.version);
  element(out, "  ", "author", "QOLU");
  element(out, "  ", "license", "see the program's README");
  element(out, "  ", "textdomain", "qolu");
  out += "  <engines>\n";
  for (std::string_view code : catalog::kLangOrder) {
    const std::string name = std::string(kEnginePrefix) + std::string(code);
    const std::string english(catalog::englishName(code));
    out += "    <engine>\n";
    element(out, "      ", "name", name);
    element(out, "      ", "language", code);
    element(out, "      ", "longname", english + " (QOLU)");
    element(out, "      ", "description",
            catalog::isIndic(code) ? english + ": classic layout, phonetic or mobile typing with a dictionary"
                                   : english + ": typed with Latin keys");
    element(out, "      ", "icon", info.icon);
    // Typed with Latin keys whatever the keyboard, so the engine's keys are the US layout's.
    element(out, "      ", "layout", "us");
    element(out, "      ", "symbol", catalog::switchGlyph(code));
    element(out, "      ", "author", "QOLU");
    element(out, "      ", "license", "see the program's README");
    element(out, "      ", "rank", "0");
    out += "    </engine>\n";
  }
  out += "  </engines>\n</component>\n";
  return out;
}

}  // namespace ime
