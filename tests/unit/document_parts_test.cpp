// The XML side of the document converter: which runs are legacy text, what they become, and that
// every other byte of a part stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "document/parts.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"

namespace {

using document::kind;
using document::options;
using document::partOutcome;
using document::report;

// The style fixtures below spell these two names out as literals, so a change here has to be made
// there too, or the fonts named by styles stop matching the listed ones.
const char* const kKnFont = "Test Kannada Legacy";
const char* const kDevFont = "Test Devanagari Legacy";

// Kannada and Marathi sentences and their legacy forms (as a document in a legacy font has them).
const std::string kKn = "ಕನ್ನಡ ಭಾಷೆ ನಮ್ಮ ಹೆಮ್ಮೆಯ ಭಾಷೆ";
// Made by the converter itself at start-up, so the tests compare against the legacy tables rather
// than fixed bytes. It must stay below kKn: globals of one file are initialised in the order they
// are written.
const std::string kKnLegacy = legacy::ToLegacyKn(kKn);
const std::string kDev = "नमस्कार मित्रांनो प्रेम आणि विद्यार्थी";
const std::string kDevLegacy = legacy::ToLegacyDev(kDev);

// Goes over the input once, so the '&' of an entity just written is not escaped again. Quotes are
// escaped only for attribute values; in element text they stay as they are, which matters where
// the output is compared byte for byte. UTF-8 text passes through, since the bytes tested for are
// all ASCII.
std::string esc(std::string_view s, bool attr = false) {
  std::string o;
  for (char c : s) {
    if (c == '&')
      o += "&amp;";
    else if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (attr && c == '"')
      o += "&quot;";
    else
      o += c;
  }
  return o;
}

// One font for each script. With these options a run in either font is converted because of its
// font; tests that pass options{} instead list no font and leave the decision to the guess from
// the text.
options listed() {
  options o;
  o.legacyFonts = {{kKnFont, document::script::kn}, {kDevFont, document::script::dev}};
  return o;
}

struct outcome {
  partOutcome part;
  report rep;
};

// Runs one part through the converter in the order it needs: beginParts, then the set-up part with
// the styles if there is one, then convertPart. The checks inside are EXPECT, not ASSERT, because
// ASSERT returns without a value and so cannot be used in a function that returns one.
outcome convert(kind k, const options& opt, const std::string& xml, const std::string& styles = "",
                const std::string& name = "") {
  document::partsState st = document::beginParts(k, opt);
  std::string err;
  // An empty styles string means the set-up part is not read at all, so only fonts named in the
  // part itself can be found.
  if (!styles.empty()) {
    EXPECT_TRUE(document::readSetupPart(st, document::setupParts(k)[0], styles, err)) << err;
  }
  outcome o;
  // The name decides nothing about the fixture's content, but it is the name that turns up in the
  // report's parts and unsure lists.
  const std::string part = name.empty() ? (k == kind::docx ? "word/document.xml" : "content.xml") : name;
  o.part = document::convertPart(st, part, xml, o.rep);
  // An unchanged part has an empty out, which would not parse, so only changed ones are parsed
  // again.
  if (o.part.changed) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(o.part.out.c_str())) << "the output is not well-formed";
  }
  return o;
}

// .docx fixtures
std::string docx(const std::string& body) {
  // The "\r\n" after the declaration and the section properties at the end are there to be kept:
  // tests that compare the whole output with another docx() call fail if either is touched.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
         body + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
}
// The attributes a converted run is expected to have: all four font slots, in the order the
// converter writes them. The name is escaped for an attribute, as the converter has to do.
std::string fontAttrs(const std::string& f) {
  return "w:ascii=\"" + esc(f, true) + "\" w:hAnsi=\"" + esc(f, true) + "\" w:eastAsia=\"" + esc(f, true) +
         "\" w:cs=\"" + esc(f, true) + "\"";
}
// With empty rPr the run has no w:rPr element at all, which is a case of its own: the converter
// then has to add one. rPr is put in as raw XML, while the text is escaped. The xml:space
// attribute keeps spaces at the ends of a run significant.
std::string wrun(const std::string& rPr, const std::string& text) {
  return "<w:r>" + (rPr.empty() ? "" : "<w:rPr>" + rPr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
         esc(text) + "</w:t></w:r>";
}
// Only the ascii and hAnsi slots are set, so the eastAsia and cs slots seen in the output come
// from the converter. The name is not escaped, so it must hold no XML special characters.
std::string rFonts(const std::string& f) { return "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\"/>"; }
std::string para(const std::string& runs, const std::string& pPr = "") {
  return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}
// The font of KnQuote is found only by following basedOn to KnBody. Normal and the document
// defaults name no font but a theme one, so a run that reaches them has no legacy font. DevChar
// sets the ascii slot alone.
const std::string kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\"/>"
    "</w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"KnBody\"><w:basedOn w:val=\"Normal\"/><w:rPr><w:rFonts "
    "w:ascii=\"Test Kannada Legacy\" w:hAnsi=\"Test Kannada Legacy\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"KnQuote\"><w:basedOn w:val=\"KnBody\"/></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"DevChar\"><w:rPr><w:rFonts w:ascii=\"Test Devanagari "
    "Legacy\"/>"
    "</w:rPr></w:style>"
    "</w:styles>";
// Here the document defaults themselves name the legacy font, so a run without any font or style
// of its own is legacy text.
const std::string kLegacyDefaultStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docDefaults>"
    "<w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Test Kannada Legacy\" w:hAnsi=\"Test Kannada Legacy\"/></w:rPr>"
    "</w:rPrDefault></w:docDefaults></w:styles>";

// The texts of the w:t elements of a part, in order.
std::vector<std::string> texts(const std::string& xml, const char* element = "w:t") {
  pugi::xml_document doc;
  // By default pugixml drops text nodes made only of white space; parse_ws_pcdata keeps them, so a
  // run holding just a space is read back as that space and not as an empty string.
  doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::vector<std::string> out;
  struct walker : pugi::xml_tree_walker {
    const char* name;
    std::vector<std::string>* out;
    bool for_each(pugi::xml_node& n) override {
      // Both names are char pointers, so one side is made a string_view to compare the characters
      // and not the addresses. Returning true keeps the walk going, also into nested elements such
      // as hyperlinks and insertions.
      if (std::string_view(n.name()) == name) out->push_back(n.text().get());
      return true;
    }
  } w;
  w.name = element;
  w.out = &out;
  doc.traverse(w);
  return out;
}

TEST(DocumentParts, DocxFontFromRunStyleDefaults) {
  // A short legacy word the guess cannot tell: converted only when its font is a listed one.
  const std::string word = legacy::ToLegacyKn("ಕಿ");
  // The table below means nothing if the guess accepts this word, because rows could then convert
  // without their font being found. The test stops here in that case.
  ASSERT_FALSE(legacy::looksLegacyKn(word));
  struct row {
    const char* what;
    std::string styles, p;
    bool converted;
  };
  // Each row puts the font in one more distant place: the run, the paragraph style, its parent,
  // the document defaults. The false rows check that a nearer font ends the search: Calibri on the
  // run hides the legacy font of KnBody, and a theme font on the run hides the one in the
  // defaults.
  const std::vector<row> rows = {
      {"own rFonts", kStyles, para(wrun(rFonts(kKnFont), word)), true},
      {"own rFonts, hAnsi only", kStyles, para(wrun("<w:rFonts w:hAnsi=\"Test Kannada Legacy\"/>", word)),
       true},
      {"paragraph style through basedOn", kStyles,
       para(wrun("<w:b/>", word), "<w:pStyle w:val=\"KnQuote\"/>"), true},
      {"document defaults", kLegacyDefaultStyles, para(wrun("", word)), true},
      {"own font beats the style", kStyles,
       para(wrun(rFonts("Calibri"), word), "<w:pStyle w:val=\"KnBody\"/>"), false},
      {"theme font names none", kLegacyDefaultStyles,
       para(wrun("<w:rFonts w:asciiTheme=\"minorHAnsi\"/>", word)), false},
      {"default paragraph style, theme defaults", kStyles, para(wrun("", word)), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    outcome o = convert(kind::docx, listed(), docx(r.p), r.styles);
    ASSERT_TRUE(o.part.ok);
    EXPECT_EQ(o.part.changed, r.converted);
    EXPECT_EQ(o.rep.runs, r.converted ? 1u : 0u);
    if (r.converted) {
      EXPECT_EQ(texts(o.part.out), std::vector<std::string>{"ಕಿ"});
    }
  }

  // A character style's font wins over the paragraph's; the fonts found are counted per run.
  const std::string dev = legacy::ToLegacyDev("कि");
  // Both runs stand in a KnBody paragraph. The first takes its font from DevChar and becomes
  // Devanagari, the second falls back to the paragraph's font and becomes Kannada, so each font is
  // counted once.
  outcome o = convert(
      kind::docx, listed(),
      docx(para(wrun("<w:rStyle w:val=\"DevChar\"/>", dev) + wrun("", word), "<w:pStyle w:val=\"KnBody\"/>")),
      kStyles);
  EXPECT_EQ(texts(o.part.out), (std::vector<std::string>{"कि", "ಕಿ"}));
  EXPECT_EQ(o.rep.fonts, (std::map<std::string, std::uint64_t>{{kDevFont, 1}, {kKnFont, 1}}));
}

TEST(DocumentParts, DocxChangedPartDiffersOnlyInTheRun) {
  const std::string before =
      para(wrun("<w:b/><w:sz w:val=\"28\"/>", "Heading ")) + "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>";
  const std::string after = "</w:p>" + para(wrun(rFonts("Calibri"), "The end."));
  // The run mixes what must change with what must stay: a revision id, a hint, a theme attribute,
  // and bold, italic and size without their complex-script twins.
  const std::string run =
      "<w:r w:rsidR=\"00AB12\"><w:rPr><w:rFonts w:ascii=\"Test Kannada Legacy\" "
      "w:hAnsi=\"Test Kannada Legacy\" w:asciiTheme=\"minorHAnsi\" w:hint=\"default\"/>"
      "<w:b/><w:i w:val=\"1\"/><w:sz w:val=\"24\"/></w:rPr><w:t>" +
      esc(kKnLegacy) + "</w:t></w:r>";
  // The theme attribute has to go, because Word lets it override the plain font name beside it.
  // Indic text is laid out as complex script, which takes its bold, italic and size from bCs, iCs
  // and szCs; each is added right after its twin with the same value, so size 24 gives szCs 24.
  // The hint and the revision id stay.
  const std::string newRun = "<w:r w:rsidR=\"00AB12\"><w:rPr><w:rFonts w:hint=\"default\" " +
                             fontAttrs("Noto Sans Kannada") +
                             "/><w:b/><w:bCs/><w:i w:val=\"1\"/><w:iCs w:val=\"1\"/><w:sz w:val=\"24\"/>"
                             "<w:szCs w:val=\"24\"/></w:rPr><w:t>" +
                             kKn + "</w:t></w:r>";
  outcome o = convert(kind::docx, listed(), docx(before + run + after));
  ASSERT_TRUE(o.part.ok && o.part.changed);
  // Comparing the whole part, not just the run, shows that the paragraphs around it, and the open
  // paragraph it stands in, kept every byte.
  EXPECT_EQ(o.part.out, docx(before + newRun + after));
  EXPECT_EQ(o.rep.runs, 1u);
  // kKn is five words parted by spaces, all in one run.
  EXPECT_EQ(o.rep.words, 5u);
  EXPECT_EQ(o.rep.parts, std::vector<std::string>{"word/document.xml"});

  // A run without properties gets them; one with empty properties has them filled.
  o = convert(kind::docx, listed(),
              docx(para(wrun("", kKnLegacy)) + para("<w:r><w:rPr/><w:t>" + esc(kKnLegacy) + "</w:t></w:r>")),
              kLegacyDefaultStyles);
  // These runs have no bold, italic or size, so the fonts are all that is added. The properties
  // come before w:t, and the empty w:rPr element is opened up to take them instead of getting a
  // second one beside it.
  const std::string fonts = "<w:rPr><w:rFonts " + fontAttrs("Noto Sans Kannada") + "/></w:rPr>";
  EXPECT_EQ(o.part.out, docx(para("<w:r>" + fonts + "<w:t xml:space=\"preserve\">" + kKn + "</w:t></w:r>") +
                             para("<w:r>" + fonts + "<w:t>" + kKn + "</w:t></w:r>")));
}

TEST(DocumentParts, GuessFindsLegacyTextInFontsNobodyListed) {
  // The English run shares its font with converted text. That must not be enough to convert it,
  // since the options list no font and its text does not look legacy.
  const std::string body = para(wrun(rFonts("Old Kannada Font"), kKnLegacy)) +
                           para(wrun(rFonts("Old Marathi Font"), kDevLegacy)) +
                           para(wrun(rFonts("Old Kannada Font"), "English in it, though"));
  outcome o = convert(kind::docx, options{}, docx(body), kStyles);
  ASSERT_TRUE(o.part.changed);
  EXPECT_EQ(texts(o.part.out), (std::vector<std::string>{kKn, kDev, "English in it, though"}));
  EXPECT_EQ(o.rep.runs, 2u);
  // The counts are of runs that use a font, not of runs converted: Old Kannada Font has 2 although
  // its English run stayed, while the report's runs are 2 over both fonts.
  EXPECT_EQ(o.rep.fonts,
            (std::map<std::string, std::uint64_t>{{"Old Kannada Font", 2}, {"Old Marathi Font", 1}}));
  // The guess also settles the script, and with it the new font: the Marathi run gets the
  // Devanagari one.
  EXPECT_NE(o.part.out.find("w:ascii=\"Noto Sans Devanagari\""), std::string::npos);
  // Plain Latin words are not legacy text, whatever else the font carries.
  EXPECT_EQ(o.rep.unsureCount, 0u);
}

TEST(DocumentParts, PlainEnglishStaysByteForByte) {
  // Besides plain sentences there are very short strings, capitals in the middle of words,
  // accented letters, typographic quotes and characters that need escaping. None of these may
  // count as a sign of legacy text on its own.
  const std::vector<std::string> samples = {
      "The quick brown fox jumps over the lazy dog.",
      "Among the papers was a map of Hamburg, a program and a warm hat.",
      "WWW",
      "A",
      "I",
      "2024",
      "among",
      "Hamo pogo",
      "Mango, among others.",
      "José Gürgün met Michaël in São Paulo — “café au lait”, ½ price, 25 °C.",
      "Section 4(b): the Licensee’s rights & obligations <see annex>.",
      "iPhone, McDonald, e-mail: user_name@example.com",
  };
  std::string body, odtBody;
  for (const std::string& s : samples) {
    // Every sample is tried in three runs: without properties, in a named font, and in a theme
    // font with bold.
    body += para(wrun("", s)) + para(wrun(rFonts("Calibri"), s)) +
            para(wrun("<w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:b/>", s));
    odtBody += "<text:p text:style-name=\"Standard\">" + esc(s) + "</text:p>";
  }
  outcome o = convert(kind::docx, options{}, docx(body), kStyles);
  EXPECT_TRUE(o.part.ok);
  EXPECT_FALSE(o.part.changed);
  // An unchanged part gives no output at all, so a caller must look at changed before using out
  // and otherwise keep the input it has.
  EXPECT_TRUE(o.part.out.empty());
  EXPECT_EQ(o.rep.runs, 0u);
  EXPECT_EQ(o.rep.unsureCount, 0u);
  EXPECT_TRUE(o.rep.parts.empty());
  const std::string odt =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
      odtBody + "</office:text></office:body></office:document-content>";
  // No styles part is given here, so the text is judged without any font known from a named style.
  o = convert(kind::odt, options{}, odt);
  EXPECT_FALSE(o.part.changed);
  EXPECT_EQ(o.rep.runs, 0u);
}

TEST(DocumentParts, WordSplitAcrossRunsConvertsWhole) {
  // Every place a word of each script can be split into a plain and a bold run.
  struct word {
    std::string unicode, font;
    // The two directions of one script, kept as function pointers so that the same loop serves
    // both.
    std::string (*to)(std::string_view);
    std::string (*from)(std::string_view);
  };
  const std::vector<word> words = {{"ನಮಸ್ಕಾರ", kKnFont, legacy::ToLegacyKn, legacy::FromLegacyKn},
                                   {"विद्यार्थी किताब", kDevFont, legacy::ToLegacyDev, legacy::FromLegacyDev}};
  for (const word& w : words) {
    const std::string l = w.to(w.unicode);
    // Starting at 1 and stopping before the end leaves text in both runs at every cut.
    for (std::size_t cut = 1; cut < l.size(); ++cut) {
      // A byte of the form 10xxxxxx continues a UTF-8 character. In C3 A9, for instance, the cut
      // before A9 is skipped, because it would leave half a character in each run and make the XML
      // invalid.
      if ((static_cast<unsigned char>(l[cut]) & 0xC0) == 0x80) continue;
      SCOPED_TRACE(w.unicode + " cut at " + std::to_string(cut));
      const std::string p =
          para(wrun(rFonts(w.font), l.substr(0, cut)) + wrun(rFonts(w.font) + "<w:b/>", l.substr(cut)));
      outcome o = convert(kind::docx, listed(), docx(p));
      ASSERT_TRUE(o.part.changed);
      const std::vector<std::string> t = texts(o.part.out);
      ASSERT_EQ(t.size(), 2u);
      // Converting the two pieces one by one could not give this wherever a letter's parts lie on
      // both sides of the cut. The runs have to be joined, converted and shared out again.
      EXPECT_EQ(t[0] + t[1], w.unicode);
      // No letter is cut: the first run's share is the conversion of a prefix of the word.
      bool clean = t[0].empty();
      // Tries each prefix of the legacy text until one converts to exactly what the first run got.
      // An empty first run is accepted beforehand: when the cut falls inside the first letter, the
      // whole letter may go to the second run.
      for (std::size_t q = 0; q <= l.size() && !clean; ++q)
        clean = w.from(l.substr(0, q)) == t[0] && !t[0].empty();
      EXPECT_TRUE(clean) << t[0];
      // Both runs count as converted wherever the cut is. Words are counted over the joined text,
      // so a word split in two is still one: 1 for the first entry and 2 for the second, which has
      // a space.
      EXPECT_EQ(o.rep.runs, 2u);
      EXPECT_EQ(o.rep.words, w.unicode == "ನಮಸ್ಕಾರ" ? 1u : 2u);
      // The second run keeps its bold (and gains the complex-script one).
      EXPECT_NE(o.part.out.find("<w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">" + t[1] + "<"),
                std::string::npos);
    }
  }
}

TEST(DocumentParts, DocxFieldCodesDeletionsAndBreaks) {
  // The field code holds legacy text on purpose. It is an instruction to Word and not text to
  // show, so it must come through as it is, even next to a field result that is converted.
  const std::string instr =
      "<w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"" + esc(kKnLegacy) + "\" </w:instrText></w:r>";
  // Legacy text in each kind of wrapper a run can stand in: field result, deletion, insertion,
  // hyperlink, and a smart tag inside a content control.
  const std::string p =
      para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + instr +
           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + wrun(rFonts(kKnFont), kKnLegacy) +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
           "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:rPr>" +
           rFonts(kKnFont) + "</w:rPr><w:delText>" + esc(kKnLegacy) +
           "</w:delText></w:r></w:del>"
           "<w:ins w:id=\"2\" w:author=\"A\"><w:r><w:rPr>" +
           rFonts(kKnFont) + "</w:rPr><w:t>" + esc(kKnLegacy) + "</w:t><w:tab/><w:t>" + esc(kKnLegacy) +
           "</w:t></w:r></w:ins>"
           "<w:hyperlink r:id=\"rId5\">" +
           wrun(rFonts(kKnFont), kKnLegacy) +
           "</w:hyperlink>"
           "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent><w:smartTag w:element=\"place\">" +
           wrun(rFonts(kKnFont), kKnLegacy) + "</w:smartTag></w:sdtContent></w:sdt>");
  outcome o = convert(kind::docx, listed(), docx(p));
  ASSERT_TRUE(o.part.changed);
  EXPECT_NE(o.part.out.find(instr), std::string::npos) << "the field code changed";
  EXPECT_EQ(texts(o.part.out, "w:delText"), std::vector<std::string>{kKn});
  // Five w:t texts: one from the field result, two from the insertion, one from the hyperlink and
  // one from the smart tag. The deleted text is in w:delText and is checked apart.
  EXPECT_EQ(texts(o.part.out), (std::vector<std::string>{kKn, kKn, kKn, kKn, kKn}));
  // The tab parts the insertion's text in two; each piece must go back into its own element, on
  // its own side of the tab.
  EXPECT_NE(o.part.out.find("</w:t><w:tab/><w:t>"), std::string::npos);
  // Five again, but counted otherwise: the insertion is one run though it has two texts, and the
  // deletion is a run as well.
  EXPECT_EQ(o.rep.runs, 5u);
}

// .odt fixtures
std::string content(const std::string& fonts, const std::string& autos, const std::string& body) {
  // The fonts and autos boxes are passed in whole, so empty strings give a part without these
  // elements, and the converter has to make them.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\">" +
         fonts + autos + "<office:body><office:text>" + body +
         "</office:text></office:body></office:document-content>";
}
// Legacy_20_Body names the font face KnLegacy, not the font. The real name is found through the
// face's svg:font-family, whose quotes have to be taken off before it matches a listed font.
// Standard has no properties and so falls back to the default style: Liberation Serif, 12pt.
const std::string kOdtStyles =
    "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\">"
    "<office:font-face-decls><style:font-face style:name=\"KnLegacy\" svg:font-family=\"&apos;Test Kannada "
    "Legacy&apos;\"/></office:font-face-decls><office:styles>"
    "<style:default-style style:family=\"paragraph\"><style:text-properties style:font-name=\"Liberation "
    "Serif\" "
    "fo:font-size=\"12pt\"/></style:default-style>"
    "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
    "<style:style style:name=\"Legacy_20_Body\" style:display-name=\"Legacy Body\" "
    "style:family=\"paragraph\" "
    "style:parent-style-name=\"Standard\"><style:text-properties style:font-name=\"KnLegacy\" "
    "fo:font-size=\"14pt\"/>"
    "</style:style></office:styles></office:document-styles>";

TEST(DocumentParts, OdtSpanGetsANewAutomaticStyleAndFontFace) {
  const std::string fonts =
      "<office:font-face-decls><style:font-face style:name=\"Test Kannada Legacy\" svg:font-family=\"'Test "
      "Kannada Legacy'\"/></office:font-face-decls>";
  // T1 has bold to be carried over and a symbol charset that must not be, since the new font holds
  // Unicode text.
  const std::string t1 =
      "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties style:font-name=\"Test "
      "Kannada "
      "Legacy\" fo:font-weight=\"bold\" style:font-charset=\"x-symbol\"/></style:style>";
  const std::string autos = "<office:automatic-styles>" + t1 + "</office:automatic-styles>";
  const std::string body = "<text:p text:style-name=\"Standard\">Hello <text:span text:style-name=\"T1\">" +
                           esc(kKnLegacy) + "</text:span>, world.</text:p>";
  // No font is listed, so the span is converted on the guess alone.
  outcome o = convert(kind::odt, options{}, content(fonts, autos, body), kOdtStyles);
  ASSERT_TRUE(o.part.changed);
  const std::string face =
      "<style:font-face style:name=\"Noto Sans Kannada\" svg:font-family=\"'Noto Sans Kannada'\"/>";
  // A changed copy of T1: the old font name and charset are gone, the bold stays and gets its
  // complex-script twin, and the new names are put at the end. T1 sets no size, so the 12pt comes
  // from the default style of the paragraphs.
  const std::string t1New =
      "<style:style style:name=\"QoluT1\" style:family=\"text\"><style:text-properties "
      "fo:font-weight=\"bold\" "
      "style:font-name=\"Noto Sans Kannada\" style:font-name-asian=\"Noto Sans Kannada\" "
      "style:font-name-complex=\"Noto Sans Kannada\" style:font-size-complex=\"12pt\" "
      "style:font-weight-complex=\"bold\"/></style:style>";
  // T1 itself stays as it was, because other text may still use it; only the converted span points
  // to the copy. The new font face and the new style each go last in their box.
  const std::string want = content(
      "<office:font-face-decls><style:font-face style:name=\"Test Kannada Legacy\" svg:font-family=\"'Test "
      "Kannada "
      "Legacy'\"/>" +
          face + "</office:font-face-decls>",
      "<office:automatic-styles>" + t1 + t1New + "</office:automatic-styles>",
      "<text:p text:style-name=\"Standard\">Hello <text:span text:style-name=\"QoluT1\">" + kKn +
          "</text:span>, world.</text:p>");
  EXPECT_EQ(o.part.out, want);
  // Liberation Serif has 2 for the pieces of text before and after the span. The legacy font is
  // counted under its family name.
  EXPECT_EQ(o.rep.fonts, (std::map<std::string, std::uint64_t>{{"Liberation Serif", 2}, {kKnFont, 1}}));
}

TEST(DocumentParts, OdtDirectTextIsWrappedInASpan) {
  // A paragraph in a named style with a legacy font: its direct text is wrapped, a nested span
  // without a font of its own is restyled, and the part gets the boxes it lacked.
  const std::string body = "<text:h text:style-name=\"Legacy_20_Body\" text:outline-level=\"1\">" +
                           esc(kKnLegacy) + "<text:span text:style-name=\"Emphasis\">" + esc(kKnLegacy) +
                           "</text:span></text:h>" + "<text:p text:style-name=\"Legacy_20_Body\">" +
                           esc(kKnLegacy) + "<text:s text:c=\"2\"/>" + esc(kKnLegacy) + "</text:p>";
  outcome o = convert(kind::odt, listed(), content("", "", body), kOdtStyles);
  ASSERT_TRUE(o.part.changed);
  // The 14pt comes from Legacy_20_Body, for the nested span too, as that has no size of its own
  // that the styles part tells of.
  const std::string props =
      "<style:text-properties style:font-name=\"Noto Sans Kannada\" style:font-name-asian=\"Noto "
      "Sans Kannada\" style:font-name-complex=\"Noto Sans Kannada\" "
      "style:font-size-complex=\"14pt\"/>";
  // QoluT1 is made once and used for all three pieces of direct text, which need the same
  // properties. The nested span needs a style of its own, with Emphasis as parent, so that what
  // Emphasis sets is still inherited. Both missing boxes are made before the body, fonts first.
  const std::string want = content(
      "<office:font-face-decls><style:font-face style:name=\"Noto Sans Kannada\" svg:font-family=\"'Noto "
      "Sans "
      "Kannada'\"/></office:font-face-decls>",
      "<office:automatic-styles><style:style style:name=\"QoluT1\" style:family=\"text\">" + props +
          "</style:style><style:style style:name=\"QoluT2\" style:family=\"text\" "
          "style:parent-style-name=\"Emphasis\">" +
          props + "</style:style></office:automatic-styles>",
      "<text:h text:style-name=\"Legacy_20_Body\" text:outline-level=\"1\"><text:span "
      "text:style-name=\"QoluT1\">" +
          kKn + "</text:span><text:span text:style-name=\"QoluT2\">" + kKn +
          "</text:span></text:h><text:p text:style-name=\"Legacy_20_Body\"><text:span "
          "text:style-name=\"QoluT1\">" +
          kKn + "</text:span><text:s text:c=\"2\"/><text:span text:style-name=\"QoluT1\">" + kKn +
          "</text:span></text:p>");
  EXPECT_EQ(o.part.out, want);
  // Three pieces of direct text and one nested span.
  EXPECT_EQ(o.rep.runs, 4u);
}

TEST(DocumentParts, OdtHeadersInStylesGetStylesOfTheirOwnPart) {
  // styles.xml is read as the set-up part and converted as a text part: its master page's
  // header is converted, the new style goes to its automatic styles, its named styles stay.
  const std::string end = "</office:document-styles>";
  // The closing tag is cut off the shared fixture and put back after the added boxes, so
  // kOdtStyles has to end with exactly this tag.
  const std::string styles =
      kOdtStyles.substr(0, kOdtStyles.size() - end.size()) +
      "<office:automatic-styles><style:page-layout style:name=\"pm1\"/></office:automatic-styles>"
      "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
      "<style:header><text:p xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "text:style-name=\"Legacy_20_Body\">" +
      esc(kKnLegacy) + "</text:p></style:header></style:master-page></office:master-styles>" + end;
  // The same text is passed twice, once as the set-up part and once as the part to convert. The
  // name is given because the default for this kind is content.xml.
  outcome o = convert(kind::odt, listed(), styles, styles, "styles.xml");
  ASSERT_TRUE(o.part.changed);
  // Cuts out the named styles of the input to look for them unchanged in the output.
  // Legacy_20_Body keeps its legacy font; only the header's text gets a new one.
  const std::size_t named = styles.find("<office:styles>"), namedEnd = styles.find("</office:styles>");
  EXPECT_NE(o.part.out.find(styles.substr(named, namedEnd - named)), std::string::npos)
      << "the named styles changed";
  // The new style is added after what the automatic styles already hold, here a page layout.
  EXPECT_NE(o.part.out.find("<style:page-layout style:name=\"pm1\"/><style:style style:name=\"QoluT1\""),
            std::string::npos);
  EXPECT_NE(o.part.out.find("<text:span text:style-name=\"QoluT1\">" + kKn +
                            "</text:span></text:p></style:header>"),
            std::string::npos);
  EXPECT_NE(o.part.out.find("svg:font-family=\"'Noto Sans Kannada'\"/></office:font-face-decls>"),
            std::string::npos);
  EXPECT_EQ(o.rep.parts, std::vector<std::string>{"styles.xml"});
}

TEST(DocumentParts, ReverseDirectionAndEscaping) {
  // Legacy forms hold '&', '<', '>' and '"' (find words that give them): escaped in the part,
  // and converted back they give the Unicode text again.
  std::string special;
  // Tries each consonant with each sign until a legacy form has a character that XML must escape.
  // The break leaves only the inner loop; the outer one stops because special is no longer empty.
  for (char32_t c = 0x0C95; c <= 0x0CB9 && special.empty(); ++c)
    for (char32_t v : {0x0CBF, 0x0CC0, 0x0CC1, 0x0CC6, 0x0CCA, 0x0CCC, 0x0C82}) {
      std::u32string w{c, v};
      std::string u;
      for (char32_t x : w) {
        // Writes the code point as three UTF-8 bytes, which is right for U+0800 to U+FFFF and so
        // for all values here. U+0C95 gives E0, then 80 | 32 = B2, then 80 | 15 = 95.
        u += static_cast<char>(0xE0 | (x >> 12));
        u += static_cast<char>(0x80 | ((x >> 6) & 0x3F));
        u += static_cast<char>(0x80 | (x & 0x3F));
      }
      if (legacy::ToLegacyKn(u).find_first_of("&<>\"") != std::string::npos) {
        special = u;
        break;
      }
    }
  // If the search finds no such word, the text is kKn alone and the rest of the test still holds.
  const std::string uni = kKn + (special.empty() ? "" : " " + special);
  options opt;
  opt.to = document::direction::toLegacy;
  opt.only = document::script::kn;
  // The font name has a quote, an ampersand and angle brackets, so it tests attribute escaping
  // whatever the text holds.
  opt.legacyFontKn = "Test \"Kn\" & <Legacy>";
  // Four runs, of which only the first is to change: pure Kannada, English, Devanagari, which the
  // options leave out, and a run that mixes Kannada with Latin.
  const std::string p = para(wrun("<w:rFonts w:cs=\"Noto Sans Kannada\"/>", uni) + wrun("", " and English ") +
                             wrun("", kDev) + wrun("", "Mixed ಕನ್ನಡ run"));
  outcome o = convert(kind::docx, opt, docx(p));
  ASSERT_TRUE(o.part.changed);
  const std::vector<std::string> t = texts(o.part.out);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], legacy::ToLegacyKn(uni));
  EXPECT_EQ(t[1], " and English ");
  EXPECT_EQ(t[2], kDev);
  EXPECT_EQ(t[3], "Mixed ಕನ್ನಡ run");
  EXPECT_NE(o.part.out.find("w:ascii=\"Test &quot;Kn&quot; &amp; &lt;Legacy&gt;\""), std::string::npos);
  EXPECT_EQ(o.rep.runs, 1u);
  // Only the mixed run is unsure. The English and Devanagari runs are plainly not meant, so they
  // are left without being listed.
  EXPECT_EQ(o.rep.unsureCount, 1u);

  // Back to Unicode in the legacy font just set: the text comes back.
  options back = listed();
  // Listing the font just written makes the way back depend on the font and not on the guess. It
  // also checks that the escaped name is read back to the same string.
  back.legacyFonts.push_back({opt.legacyFontKn, document::script::kn});
  outcome again = convert(kind::docx, back, o.part.out);
  EXPECT_EQ(texts(again.part.out)[0], uni);

  // No legacy font of the script: the conversion is refused.
  opt.legacyFontKn.clear();
  // The refusal comes already from beginParts, before any part is read, with both a reason code
  // and a message. The state keeps it, so a later convertPart on it fails as well.
  document::partsState st = document::beginParts(kind::docx, opt);
  EXPECT_EQ(st.why, document::failure::noLegacyFont);
  EXPECT_FALSE(st.error.empty());
  report rep;
  EXPECT_FALSE(document::convertPart(st, "word/document.xml", docx(p), rep).ok);

  // .odt the other way: a Devanagari span gets the legacy font.
  options dev;
  dev.to = document::direction::toLegacy;
  dev.only = document::script::dev;
  dev.legacyFontDev = kDevFont;
  outcome od = convert(kind::odt, dev,
                       content("", "", "<text:p>" + kDev + " <text:span>" + kKn + "</text:span></text:p>"));
  ASSERT_TRUE(od.part.changed);
  // The space before the inner span belongs to the paragraph's direct text, so it ends up inside
  // the new span. The Kannada span is left alone, as only the other script is asked for.
  EXPECT_NE(od.part.out.find("<text:span text:style-name=\"QoluT1\">" + esc(kDevLegacy) +
                             " </text:span><text:span>" + kKn),
            std::string::npos);
  EXPECT_NE(od.part.out.find("style:font-name=\"Test Devanagari Legacy\""), std::string::npos);
}

TEST(DocumentParts, UnsureRunsAreLeftAndListed) {
  const std::string shortLegacy = legacy::ToLegacyKn("ಕಿ");
  // The first run is in a listed font but already has Unicode Kannada beside the legacy text, so
  // converting it whole would be wrong. The short word is tried in two fonts: it is doubtful only
  // where the font is known to carry legacy text.
  const std::string p = para(wrun(rFonts(kKnFont), legacy::ToLegacyKn("ಕನ್ನಡ") + " ಕನ್ನಡ")) +  // listed, mixed
                        para(wrun(rFonts("Old Kannada Font"), kKnLegacy)) +    // guessed: the font is legacy
                        para(wrun(rFonts("Old Kannada Font"), shortLegacy)) +  // too short in that font
                        para(wrun(rFonts("Another Font"), shortLegacy));       // too short, unknown font
  outcome o = convert(kind::docx, listed(), docx(p), "", "word/header1.xml");
  ASSERT_TRUE(o.part.changed);
  EXPECT_EQ(o.rep.runs, 1u);
  // The mixed run and the short word in Old Kannada Font. The one in Another Font is left without
  // a word, since neither its text nor its font points to legacy text.
  ASSERT_EQ(o.rep.unsureCount, 2u);
  ASSERT_EQ(o.rep.unsure.size(), 2u);
  EXPECT_EQ(o.rep.unsure[0].part, "word/header1.xml");
  EXPECT_EQ(o.rep.unsure[0].font, kKnFont);
  EXPECT_EQ(o.rep.unsure[0].text, legacy::ToLegacyKn("ಕನ್ನಡ") + " ಕನ್ನಡ");
  EXPECT_EQ(o.rep.unsure[1].font, "Old Kannada Font");
  EXPECT_EQ(o.rep.unsure[1].text, shortLegacy);
  EXPECT_EQ(texts(o.part.out),
            (std::vector<std::string>{legacy::ToLegacyKn("ಕನ್ನಡ") + " ಕನ್ನಡ", kKn, shortLegacy, shortLegacy}));

  // The list stops at its cap; the count goes on.
  std::string many;
  // Each run mixes a Latin letter with Kannada in a listed font, so each one is unsure and none is
  // converted.
  for (std::size_t i = 0; i < document::kUnsureListed + 5; ++i) many += para(wrun(rFonts(kKnFont), "x ಕ"));
  o = convert(kind::docx, listed(), docx(many));
  EXPECT_EQ(o.rep.unsureCount, document::kUnsureListed + 5);
  EXPECT_EQ(o.rep.unsure.size(), document::kUnsureListed);
  EXPECT_FALSE(o.part.changed);
}

TEST(DocumentParts, OrdinaryFontWithBothScriptsJudgesEachRunByItsText) {
  // Both guesses say yes to this text's legacy form and both ways back give it again; what the
  // two conversions read like tells it is Devanagari.
  const std::string devBoth = legacy::ToLegacyDev("महाराष्ट्र राज्य की राजधानी मुंबई है");
  // These three checks make sure the sample is truly ambiguous. If the guesses changed so that one
  // of them refused it, the test would pass without testing the choice between the scripts.
  ASSERT_TRUE(legacy::looksLegacyKn(devBoth));
  ASSERT_TRUE(legacy::LooksLikeLegacyDev(devBoth));
  ASSERT_EQ(legacy::ToLegacyKn(legacy::FromLegacyKn(devBoth)), devBoth);
  // A word whose legacy form the text alone cannot give to either script: the font decides.
  const std::string knTie = legacy::ToLegacyKn("ಸ್ಥಾಪಿಸು");
  ASSERT_TRUE(legacy::looksLegacyKn(knTie));
  ASSERT_TRUE(legacy::LooksLikeLegacyDev(knTie));
  const std::string tnr = rFonts("Times New Roman"), other = rFonts("Georgia");
  const std::string kn = para(wrun(tnr, kKnLegacy)),
                    dev = para(wrun(tnr, devBoth)) + para(wrun(tnr, kDevLegacy));
  // Georgia has a clear Kannada run, which settles the script of the tied word. Verdana has only
  // the tied word, so nothing helps there.
  const std::string tail = para(wrun(other, kKnLegacy)) +
                           para(wrun(other, knTie)) +             // the font carries Kannada
                           para(wrun(rFonts("Verdana"), knTie));  // nothing known of the font
  // Both orders are tried, so a run's script cannot depend on which script the font was first seen
  // with.
  for (const std::string& body : {kn + dev + tail, dev + kn + tail}) {
    outcome o = convert(kind::docx, options{}, docx(body), kStyles);
    ASSERT_TRUE(o.part.changed);
    std::vector<std::string> got = texts(o.part.out);
    // The first three texts come in a different order in the two bodies, so they are sorted on
    // both sides. The last three stay in place, because there it matters which font each one was
    // in.
    std::sort(got.begin(), got.begin() + 3);
    std::vector<std::string> want = {kKn, "महाराष्ट्र राज्य की राजधानी मुंबई है", kDev, kKn, "ಸ್ಥಾಪಿಸು", knTie};
    std::sort(want.begin(), want.begin() + 3);
    EXPECT_EQ(got, want);
    // Three runs in Times New Roman and two in Georgia. The tied word in Verdana stays as it was
    // and is listed as unsure, as both guesses accept its text.
    EXPECT_EQ(o.rep.runs, 5u);
    ASSERT_EQ(o.rep.unsureCount, 1u);
    EXPECT_EQ(o.rep.unsure[0].font, "Verdana");
  }
}

TEST(DocumentParts, EnglishInAFontThatCarriesLegacyTextIsNeverUnsure) {
  const std::vector<std::string> english = {
      "The district office publishes its annual report.",
      "Figures are in thousands of rupees.",
      "Approved by the committee on 12 March.",
      "José Gürgün met Michaël in São Paulo — “café au lait”, ½ price, 25 °C.",
      "Section 4(b): the Licensee’s rights & obligations.",
      "e-mail: user_name@example.com",
      "NOTE: see the annex (pages 3–7).",
  };
  const std::string tnr = rFonts("Times New Roman");
  // The font is first shown to carry legacy text of both scripts, which is what makes a doubtful
  // run in it unsure. The English sentences after it must not be taken for doubtful.
  std::string body = para(wrun(tnr, kKnLegacy)) + para(wrun(tnr, kDevLegacy));
  for (const std::string& e : english) body += para(wrun(tnr, e)) + para(wrun(tnr + "<w:b/>", e));
  outcome o = convert(kind::docx, options{}, docx(body), kStyles);
  ASSERT_TRUE(o.part.changed);
  std::vector<std::string> want = {kKn, kDev};
  // Each sentence is there twice, once plain and once bold.
  for (const std::string& e : english) want.insert(want.end(), {e, e});
  EXPECT_EQ(texts(o.part.out), want);
  EXPECT_EQ(o.rep.runs, 2u);
  EXPECT_EQ(o.rep.unsureCount, 0u);
  EXPECT_TRUE(o.rep.unsure.empty());
}

TEST(DocumentParts, MalformedXmlFails) {
  for (kind k : {kind::docx, kind::odt}) {
    // An element left open, tags that do not match, an empty part, and bytes that can never occur
    // in UTF-8 although the tags around them match.
    for (const std::string& bad : {std::string("<w:document><w:body><w:p>"), std::string("<a></b>"),
                                   std::string(""), std::string("<a>\xff\xfe</a>")}) {
      // A new state for each input, so that a failure cannot come from the one before.
      document::partsState st = document::beginParts(k, options{});
      report rep;
      const partOutcome o = document::convertPart(st, "x.xml", bad, rep);
      EXPECT_FALSE(o.ok);
      EXPECT_FALSE(o.error.empty());
      std::string err;
      // The set-up part goes through the same inputs, because a styles part that cannot be read
      // must be reported and not taken for one without styles.
      EXPECT_FALSE(document::readSetupPart(st, document::setupParts(k)[0], bad, err));
    }
  }
}

TEST(DocumentParts, TextParts) {
  struct row {
    kind k;
    const char* name;
    bool text;
  };
  // Headers and footers need a number after the name, so headerA is refused, and the folder
  // counts, so a document.xml under media is refused too. styles.xml is a text part only for .odt,
  // where it holds the page headers.
  for (const row& r : std::vector<row>{{kind::docx, "word/document.xml", true},
                                       {kind::docx, "word/header12.xml", true},
                                       {kind::docx, "word/footer1.xml", true},
                                       {kind::docx, "word/footnotes.xml", true},
                                       {kind::docx, "word/endnotes.xml", true},
                                       {kind::docx, "word/comments.xml", true},
                                       {kind::docx, "word/styles.xml", false},
                                       {kind::docx, "word/headerA.xml", false},
                                       {kind::docx, "word/media/document.xml", false},
                                       {kind::docx, "customXml/item1.xml", false},
                                       {kind::odt, "content.xml", true},
                                       {kind::odt, "styles.xml", true},
                                       {kind::odt, "meta.xml", false},
                                       {kind::odt, "settings.xml", false}})
    EXPECT_EQ(document::isTextPart(r.k, r.name), r.text) << r.name;
}

}  // namespace
