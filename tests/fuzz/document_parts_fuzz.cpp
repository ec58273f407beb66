// Arbitrary bytes as a text part of a .docx or an .odt, both directions. The first byte picks the
// format, the direction and whether the rest is a whole part or a fragment set inside a small
// document (with styles that give fonts), so the fuzzer reaches runs, spans and styles quickly.
// A part that converts must come out well-formed, valid UTF-8 and with as many paragraphs as it
// had; one that does not gives no output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "document/parts.h"

namespace {

// Calls abort instead of using assert, so the checks also hold in builds that define NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

// K and K2 are based on each other, so resolving a style's font has to end on a cycle. The default
// font "Plain" is not among the legacy fonts set below, while K and D lead to ones that are.
const char kDocxStyles[] =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docDefaults>"
    "<w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Plain\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:styleId=\"K\"><w:basedOn w:val=\"K2\"/><w:rPr><w:rFonts w:ascii=\"Kn\"/>"
    "</w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"K2\"><w:basedOn w:val=\"K\"/></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"D\"><w:rPr><w:rFonts w:ascii=\"Dev\"/></w:rPr></w:style>"
    "</w:styles>";
// K names itself as parent, the shortest cycle. The two styles give their fonts in different ways:
// K through a declared font face, D through a family name in single quotes.
const char kOdtStyles[] =
    "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"><office:font-face-decls>"
    "<style:font-face style:name=\"Kn\" svg:font-family=\"Kn\"/></office:font-face-decls><office:styles>"
    "<style:style style:name=\"K\" style:family=\"paragraph\" style:parent-style-name=\"K\">"
    "<style:text-properties style:font-name=\"Kn\" fo:font-size=\"12pt\"/></style:style>"
    "<style:style style:name=\"D\" style:family=\"text\"><style:text-properties fo:font-family=\"'Dev'\"/>"
    "</style:style></office:styles></office:document-styles>";

// The body goes in unescaped, so its bytes can form tags of their own; the result may therefore be
// malformed. The .odt frame adds an automatic style T with the font "Kn" for spans to refer to.
std::string wrap(document::kind k, std::string_view body) {
  if (k == document::kind::docx)
    return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           std::string(body) + "</w:body></w:document>";
  return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:automatic-styles>"
         "<style:style style:name=\"T\" style:family=\"text\"><style:text-properties style:font-name=\"Kn\"/>"
         "</style:style></office:automatic-styles><office:body><office:text>" +
         std::string(body) + "</office:text></office:body></office:document-content>";
}

// Aborts when the text does not parse, so call it only on output or on input that has already
// converted; raw fuzz input would trip it.
std::size_t paragraphs(const std::string& xml, document::kind k) {
  pugi::xml_document doc;
  check(static_cast<bool>(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)));
  struct counter : pugi::xml_tree_walker {
    document::kind k;
    std::size_t n = 0;
    bool for_each(pugi::xml_node& node) override {
      const std::string_view nm = node.name();
      // The comparison adds 0 or 1. Names are matched with their literal prefix and at every
      // depth, so nested paragraphs count too.
      n += k == document::kind::docx ? nm == "w:p" : (nm == "text:p" || nm == "text:h");
      return true;
    }
  } c;
  c.k = k;
  doc.traverse(c);
  return c.n;
}

// Starts from a fresh state on each call, so nothing carries over between inputs. The styles are
// read before the text part because its runs can take their fonts from them.
document::partOutcome once(document::kind k, const document::options& opt, const std::string& xml) {
  document::partsState st = document::beginParts(k, opt);
  std::string err;
  check(document::readSetupPart(st, document::setupParts(k)[0],
                                k == document::kind::docx ? kDocxStyles : kOdtStyles, err));
  document::report rep;
  document::partOutcome o =
      document::convertPart(st, k == document::kind::docx ? "word/document.xml" : "content.xml", xml, rep);
  // The list of unsure places is capped while the count may run past it, so the list may be
  // shorter than the count but not longer.
  check(rep.unsure.size() <= document::kUnsureListed && rep.unsure.size() <= rep.unsureCount);
  return o;
}

}  // namespace

// Bit 0 of the first byte picks the format, bit 1 the direction, bit 2 the wrapping; bit 3 picks
// the script and matters only with bit 1 set. Mode 0x07 is a wrapped .odt fragment converted to
// legacy Kannada.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const document::kind k = (mode & 1) ? document::kind::odt : document::kind::docx;
  document::options opt;
  // "kn" is lower case here while the styles say "Kn", so that font is found only when names are
  // compared without regard to case.
  opt.legacyFonts = {{"kn", document::script::kn}, {"Dev", document::script::dev}};
  if (mode & 2) {
    opt.to = document::direction::toLegacy;
    opt.only = (mode & 8) ? document::script::dev : document::script::kn;
    // Holds characters XML has to escape: a raw quote would end a double-quoted attribute early,
    // and the output would then fail to parse in paragraphs.
    opt.legacyFontKn = "Kn & <\"Legacy\">";
    opt.legacyFontDev = "Dev";
  }
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string xml = (mode & 4) ? wrap(k, rest) : std::string(rest);

  const document::partOutcome o = once(k, opt, xml);
  // A refused part and an unchanged one both leave the output empty, so a caller has to test these
  // flags before using it.
  if (!o.ok || !o.changed) {
    check(o.out.empty());
    return 0;
  }
  check(text::validUtf8(o.out));
  check(paragraphs(o.out, k) == paragraphs(xml, k));
  return 0;
}
