// A whole document: the container (zip_copy.cpp) over the XML side (parts.h).
#include <memory>

#include "document/convert.h"
#include "document/parts.h"
#include "document/zip_copy.h"

namespace document {

result convertFile(const std::filesystem::path& in, const std::filesystem::path& out, const options& opt) {
  // Options that cannot convert anything (no legacy font for the legacy form) are refused before
  // the document is even opened.
  if (partsState probe = beginParts(kind::docx, opt); probe.why != failure::none) {
    result r;
    r.why = probe.why;
    r.error = probe.error;
    return r;
  }
  auto st = std::make_shared<partsState>();
  partsSide side;
  side.setupParts = setupParts;
  side.isTextPart = isTextPart;
  side.begin = [st, &opt](kind k) { *st = beginParts(k, opt); };
  side.readSetupPart = [st](std::string_view name, std::string_view xml, std::string& error) {
    return document::readSetupPart(*st, name, xml, error);
  };
  side.convertPart = [st](std::string_view name, std::string_view xml, report& rep) {
    return document::convertPart(*st, name, xml, rep);
  };
  return convertContainer(in, out, opt, side);
}

}  // namespace document
