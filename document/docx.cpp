// WordprocessingML (.docx): the styles' fonts, the runs of the text parts and their edits.
#include <cstring>

#include "document/parts_xml.h"

namespace document::xml {

namespace {

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The local name of an element of the WordprocessingML namespace, "" for any other.
std::string_view local(const pugi::xml_node& n, const std::string& w) {
  if (n.type() != pugi::node_element) return {};
  const std::string_view nm = n.name();
  if (nm.size() <= w.size() || nm.compare(0, w.size(), w) != 0) return {};
  return nm.substr(w.size());
}

partsData::wFont fontOf(const pugi::xml_node& rFonts, const std::string& w) {
  partsData::wFont f;
  if (!rFonts) return f;
  if (rFonts.attribute((w + "asciiTheme").c_str())) {
    f.state = partsData::wFont::theme;
  } else if (auto a = rFonts.attribute((w + "ascii").c_str())) {
    f.state = partsData::wFont::named;
    f.name = a.value();
  } else if (rFonts.attribute((w + "hAnsiTheme").c_str())) {
    f.state = partsData::wFont::theme;
  } else if (auto h = rFonts.attribute((w + "hAnsi").c_str())) {
    f.state = partsData::wFont::named;
    f.name = h.value();
  }
  return f;
}

// The font a style gives, through its basedOn chain (cut short on a loop).
partsData::wFont styleFont(const partsData& d, std::string id) {
  for (int depth = 0; depth < 32 && !id.empty(); ++depth) {
    auto it = d.wStyles.find(id);
    if (it == d.wStyles.end()) break;
    if (it->second.font.state != partsData::wFont::none) return it->second.font;
    id = it->second.basedOn;
  }
  return {};
}

std::string attrsOf(const pugi::xml_node& n, const std::vector<std::string>& drop) {
  std::string s;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    bool skip = false;
    for (const std::string& d : drop) skip = skip || d == a.name();
    if (skip) continue;
    s += ' ';
    s += a.name();
    s += "=\"" + escapeAttr(a.value()) + "\"";
  }
  return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool readDocxStyles(partsData& d, const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  const std::string w = prefixFor(root, kWordNs, "w:");
  const pugi::xml_node rPrDefault =
      root.child((w + "docDefaults").c_str()).child((w + "rPrDefault").c_str()).child((w + "rPr").c_str());
  d.wDefaults = fontOf(rPrDefault.child((w + "rFonts").c_str()), w);
  for (pugi::xml_node s = root.child((w + "style").c_str()); s; s = s.next_sibling((w + "style").c_str())) {
    partsData::wStyle st;
    st.type = s.attribute((w + "type").c_str()).value();
    st.basedOn = s.child((w + "basedOn").c_str()).attribute((w + "val").c_str()).value();
    st.font = fontOf(s.child((w + "rPr").c_str()).child((w + "rFonts").c_str()), w);
    const std::string id = s.attribute((w + "styleId").c_str()).value();
    const std::string_view def = s.attribute((w + "default").c_str()).value();
    if (st.type == "paragraph" && (def == "1" || def == "true" || def == "on")) d.wDefaultParagraph = id;
    d.wStyles[id] = std::move(st);
  }
  return true;
}

partOutcome convertDocx(partsState& st, std::string_view name, std::string_view src, report& rep) {
  partOutcome res;
  pugi::xml_document doc;
  const pugi::xml_parse_result pr =
      doc.load_buffer(src.data(), src.size(), kParseOptions, pugi::encoding_utf8);
  if (!pr) {
    res.ok = false;
    res.error =
        std::string("not well-formed XML at byte ") + std::to_string(pr.offset) + ": " + pr.description();
    return res;
  }
  const options& opt = *st.opt;
  partsData& d = *st.data;
  const pugi::xml_node root = doc.document_element();
  const std::string w = prefixFor(root, kWordNs, "w:");
  auto child = [&](const pugi::xml_node& n, const char* ln) { return n.child((w + ln).c_str()); };

  std::vector<paragraph> paras;
  std::vector<owner> owners;
  std::vector<pugi::xml_node> runNodes, slotNodes;  // by owner, by slot (all paragraphs)

  auto collect = [&](const pugi::xml_node& p) {
    paragraph para;
    std::string pStyle = child(child(p, "pPr"), "pStyle").attribute((w + "val").c_str()).value();
    if (pStyle.empty()) pStyle = d.wDefaultParagraph;
    bool brk = false;
    std::vector<pugi::xml_node> stack{p.first_child()};
    while (!stack.empty()) {
      const pugi::xml_node c = stack.back();
      if (!c) {
        stack.pop_back();
        continue;
      }
      stack.back() = c.next_sibling();
      if (c.type() != pugi::node_element) continue;
      const std::string_view ln = local(c, w);
      if (ln == "pPr" || ln == "bookmarkStart" || ln == "bookmarkEnd" || ln == "proofErr" ||
          ln == "commentRangeStart" || ln == "commentRangeEnd" || ln == "permStart" || ln == "permEnd" ||
          ln == "sdtPr" || ln == "sdtEndPr" || ln == "customXmlPr" || ln == "smartTagPr" ||
          ln == "moveFromRangeStart" || ln == "moveFromRangeEnd" || ln == "moveToRangeStart" ||
          ln == "moveToRangeEnd")
        continue;
      if (ln == "hyperlink" || ln == "ins" || ln == "del" || ln == "smartTag" || ln == "sdt" ||
          ln == "sdtContent" || ln == "fldSimple" || ln == "customXml" || ln == "moveFrom" ||
          ln == "moveTo" || ln == "dir" || ln == "bdo") {
        stack.push_back(c.first_child());
        continue;
      }
      if (ln != "r") {
        brk = true;
        continue;
      }
      // A run: its font from its own properties, its character style, the paragraph's style,
      // the defaults; a theme font names none.
      const pugi::xml_node rPr = child(c, "rPr");
      partsData::wFont f = fontOf(child(rPr, "rFonts"), w);
      if (f.state == partsData::wFont::none)
        f = styleFont(d, child(rPr, "rStyle").attribute((w + "val").c_str()).value());
      if (f.state == partsData::wFont::none) f = styleFont(d, pStyle);
      if (f.state == partsData::wFont::none) f = d.wDefaults;
      const int ownerIndex = static_cast<int>(owners.size());
      owners.push_back({f.state == partsData::wFont::named ? f.name : std::string()});
      runNodes.push_back(c);
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling()) {
        if (t.type() != pugi::node_element) continue;
        const std::string_view tl = local(t, w);
        if (tl == "rPr" || tl == "lastRenderedPageBreak") continue;
        // A text element holding anything but text (never so in a document a program wrote)
        // is left as it is.
        bool plain = tl == "t" || tl == "delText";
        for (pugi::xml_node x = t.first_child(); x && plain; x = x.next_sibling())
          plain = x.type() == pugi::node_pcdata || x.type() == pugi::node_cdata;
        if (!plain) {
          brk = true;
          continue;
        }
        slot s;
        s.text = textOf(t);
        s.owner = ownerIndex;
        s.kind = tl == "t" ? 0 : 1;
        s.brk = brk;
        brk = false;
        para.slots.push_back(std::move(s));
        slotNodes.push_back(t);
      }
    }
    paras.push_back(std::move(para));
  };

  // Every paragraph, nested ones (text boxes) included, in document order.
  for (pugi::xml_node n = root; n;) {
    if (local(n, w) == "p") collect(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling() && n != root) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }

  plan(opt, d, name, paras, owners, rep);

  edits ed;
  std::size_t si = 0;
  for (const paragraph& p : paras) {
    for (const slot& s : p.slots) {
      const pugi::xml_node t = slotNodes[si++];
      if (!s.out || *s.out == s.text) continue;
      const std::string& nt = *s.out;
      const std::size_t lt = nodeStart(t), te = tagEnd(src, lt);
      const bool preserve = !nt.empty() && (isSpace(nt.front()) || isSpace(nt.back())) &&
                            std::string_view(t.attribute("xml:space").value()) != "preserve";
      const std::string attr = preserve ? " xml:space=\"preserve\"" : "";
      if (selfClosing(src, lt)) {
        std::size_t cut = te - 2;
        while (cut > lt && isSpace(src[cut - 1])) --cut;
        ed.replace(
            lt, te,
            std::string(src.substr(lt, cut - lt)) + attr + ">" + escapeText(nt) + "</" + t.name() + ">");
        continue;
      }
      if (preserve) ed.replace(lt, te, std::string(src.substr(lt, te - 1 - lt)) + attr + ">");
      const std::size_t e = nodeEnd(src, t);
      const std::size_t endTag = src.rfind("</", e - 1);
      ed.replace(te, endTag == std::string_view::npos || endTag < te ? te : endTag, escapeText(nt));
    }
  }

  const std::vector<std::string> drop{w + "ascii",      w + "hAnsi",      w + "eastAsia",      w + "cs",
                                      w + "asciiTheme", w + "hAnsiTheme", w + "eastAsiaTheme", w + "cstheme"};
  for (std::size_t oi = 0; oi < owners.size(); ++oi) {
    if (!owners[oi].converted) continue;
    const pugi::xml_node r = runNodes[oi];
    const std::string& font = newFont(opt, owners[oi].scr);
    const std::string fa = escapeAttr(font);
    const std::string fonts = " " + w + "ascii=\"" + fa + "\" " + w + "hAnsi=\"" + fa + "\" " + w +
                              "eastAsia=\"" + fa + "\" " + w + "cs=\"" + fa + "\"";
    const std::string newRFonts = "<" + w + "rFonts" + fonts + "/>";
    const pugi::xml_node rPr = child(r, "rPr");
    const std::size_t rs = nodeStart(r);
    if (!rPr) {
      ed.insert(tagEnd(src, rs), "<" + w + "rPr>" + newRFonts + "</" + w + "rPr>");
      continue;
    }
    const std::size_t ps = nodeStart(rPr), pe = tagEnd(src, ps);
    if (selfClosing(src, ps)) {
      std::size_t cut = pe - 2;
      while (cut > ps && isSpace(src[cut - 1])) --cut;
      ed.replace(ps, pe, std::string(src.substr(ps, cut - ps)) + ">" + newRFonts + "</" + rPr.name() + ">");
      continue;
    }
    if (const pugi::xml_node rf = child(rPr, "rFonts")) {
      const std::size_t fs = nodeStart(rf), fe = tagEnd(src, fs);
      ed.replace(
          fs, fe,
          "<" + std::string(rf.name()) + attrsOf(rf, drop) + fonts + (selfClosing(src, fs) ? "/>" : ">"));
    } else if (const pugi::xml_node rStyle = child(rPr, "rStyle")) {
      ed.insert(nodeEnd(src, rStyle), newRFonts);
    } else {
      ed.insert(pe, newRFonts);
    }
    // Word draws Indic text with the complex-script font, size, bold and italic.
    if (opt.to != direction::toUnicode) continue;
    for (auto [western, complex] : {std::pair{"b", "bCs"}, std::pair{"i", "iCs"}, std::pair{"sz", "szCs"}}) {
      const pugi::xml_node el = child(rPr, western);
      if (!el || child(rPr, complex)) continue;
      ed.insert(nodeEnd(src, el), "<" + w + complex + attrsOf(el, {}) + "/>");
    }
  }

  if (ed.list.empty()) return res;
  res.changed = true;
  res.out = ed.apply(src);
  return res;
}

}  // namespace document::xml
