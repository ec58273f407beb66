#pragma once
// The shared machinery of the two XML formats (docx.cpp, odt.cpp, parts.cpp): byte ranges of the
// source found from pugixml's node offsets, edits spliced into the source, and the format-free
// plan of a part (its paragraphs as text slots, which of them are legacy text and what they
// become). Internal to the document layer.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "document/parts.h"

namespace document {

// What the set-up parts told, and what the guess learnt about the fonts so far.
struct partsData {
  // .docx: a font as one level of the style hierarchy gives it.
  struct wFont {
    enum { none, theme, named } state = none;
    std::string name;
  };
  struct wStyle {
    std::string type, basedOn;
    wFont font;
  };
  std::unordered_map<std::string, wStyle> wStyles;
  std::string wDefaultParagraph;
  wFont wDefaults;

  // .odt: a style's text properties (qualified attribute names as the part spells them, mapped to
  // the local names below), its family and parent.
  struct oStyle {
    std::string family, parent;
    std::map<std::string, std::string> props;  // "font-name", "font-family", "font-size", ...
  };
  std::unordered_map<std::string, std::string> oFaces;  // font-face name -> family
  std::unordered_map<std::string, oStyle> oStyles;      // "family\nname" -> style
  std::unordered_map<std::string, oStyle> oDefaults;    // family -> default style

  // Fonts (lower case) whose runs the guess found to be legacy text: bit 1 Kannada, bit 2
  // Devanagari.
  std::unordered_map<std::string, unsigned> guessed;
};

namespace xml {

inline constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

// Where a node begins in the source: the '<' of an element, the first byte of a text.
std::size_t nodeStart(const pugi::xml_node& n);
// The first byte after the start tag that begins at lt ('<').
std::size_t tagEnd(std::string_view src, std::size_t lt);
bool selfClosing(std::string_view src, std::size_t lt);
// The first byte after the whole node.
std::size_t nodeEnd(std::string_view src, const pugi::xml_node& n);
// The text node's raw extent: [start, end) of its bytes as the source has them.
std::pair<std::size_t, std::size_t> textRange(std::string_view src, const pugi::xml_node& n);

std::string escapeText(std::string_view s);
std::string escapeAttr(std::string_view s);
// The text of an element's text children (decoded), "" when it has none.
std::string textOf(const pugi::xml_node& n);
// The part's prefix for a namespace ("w:"), from the root's declarations; fallback when absent.
std::string prefixFor(const pugi::xml_node& root, const char* uri, const char* fallback);
std::string lower(std::string_view s);

struct edits {
  struct one {
    std::size_t b, e;
    std::string s;
  };
  std::vector<one> list;
  void replace(std::size_t b, std::size_t e, std::string s) { list.push_back({b, e, std::move(s)}); }
  void insert(std::size_t at, std::string s) { list.push_back({at, at, std::move(s)}); }
  // The source with the edits in (insertions at one place in the order they were made).
  std::string apply(std::string_view src) const;
};

// One piece of text in a paragraph: a w:t / w:delText, or an .odt text node.
struct slot {
  std::string text;                // decoded
  int owner = 0;                   // the run (docx) or span / direct text (odt) it belongs to
  int kind = 0;                    // pieces of different kinds never join (deleted text, inserted text)
  bool brk = false;                // something that is not text (a tab, a field, a note) stands before it
  std::optional<std::string> out;  // the new text, when it changes or its owner is converted
};
struct owner {
  std::string font;  // resolved font name, "" for none of its own
  bool converted = false;
  script scr = script::kn;
};
struct paragraph {
  std::vector<slot> slots;
};

// Finds and converts the legacy (or, the other way, the Unicode) runs of a part's paragraphs:
// sets the slots' out and the owners' converted flag, and counts into rep.
void plan(const options& opt, partsData& data, std::string_view part, std::vector<paragraph>& paras,
          std::vector<owner>& owners, report& rep);

// The font a converted owner of this script gets.
const std::string& newFont(const options& opt, script s);

partOutcome convertDocx(partsState& st, std::string_view name, std::string_view src, report& rep);
partOutcome convertOdt(partsState& st, std::string_view name, std::string_view src, report& rep);
bool readDocxStyles(partsData& d, const pugi::xml_document& doc);
bool readOdtStyles(partsData& d, const pugi::xml_document& doc);

}  // namespace xml
}  // namespace document
