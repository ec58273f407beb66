#pragma once
// The XML side of the document converter: which parts of a container hold text, what has to be
// read before them (styles), and the conversion of one part in memory. A part is edited in place:
// only the bytes of the runs it converts (their text, their font) change, every other byte is
// copied as it was. The container side (convert.cpp) reads and writes the zip.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/convert.h"

namespace document {

struct partsData;  // what the set-up parts told (styles, fonts), parts.cpp's own

struct partsState {
  kind format = kind::docx;
  const options* opt = nullptr;
  std::shared_ptr<partsData> data;
  // Set by beginParts when the options cannot give a conversion (no legacy font to set): the
  // document is refused with this message, and convertPart fails every part.
  failure why = failure::none;
  std::string error;
};

// The parts to read whole before any part is converted, in this order; a missing one is skipped.
std::vector<std::string> setupParts(kind k);
// Whether the part of this name is one the converter may change (the body, headers, footers,
// footnotes, endnotes, comments; for .odt content.xml and styles.xml).
bool isTextPart(kind k, std::string_view name);

// A new state for one document with these options.
partsState beginParts(kind k, const options& opt);
// Takes in a set-up part; false (and error set) when it is not well-formed XML.
bool readSetupPart(partsState& st, std::string_view name, std::string_view xml, std::string& error);

struct partOutcome {
  bool ok = true;        // false: the part is not well-formed XML (error says where)
  bool changed = false;  // false: the part stays byte for byte (out is then empty)
  std::string out;       // the new part when changed
  std::string error;
};
// Converts the runs of one text part, adding what it did to rep.
partOutcome convertPart(partsState& st, std::string_view name, std::string_view xml, report& rep);

}  // namespace document
