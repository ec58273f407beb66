// OpenDocument text (.odt): the styles' fonts, the text of paragraphs and spans, and the edits: a
// converted span gets a new automatic style (its old one with the new font), converted text
// directly in a paragraph is wrapped in a span of such a style, and the font gets a font-face
// when the part has none for it. Named styles are never changed.
#include <cstring>
#include <utility>

#include "document/parts_xml.h"

namespace document::xml {

namespace {

// Parses a part with pugixml but never serialises the tree: nodes serve to look things up and to
// find byte offsets, and changes are spliced into the source text, so bytes outside an edit stay
// as they were. readOdtStyles must first fill the shared partsData with the document's named
// styles, defaults and faces; convertOdt then lays the part's own automatic styles and faces over
// them in a styleView. It flattens paragraphs into slots (text) and owners (font carriers), and
// plan decides on them which text converts and to what. The results become edits, with the markup
// for new styles and faces gathered on the side and inserted last.
constexpr const char* kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* kFoNs = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
constexpr const char* kSvgNs = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

// Each prefix carries its colon, so names are built by plain joining: xmlns:st bound to the style
// namespace gives "st:", and a default namespace gives "". Only declarations on the root element
// are looked at.
struct prefixes {
  std::string office, style, text, fo, svg;
  explicit prefixes(const pugi::xml_node& root)
      : office(prefixFor(root, kOfficeNs, "office:")),
        style(prefixFor(root, kStyleNs, "style:")),
        text(prefixFor(root, kTextNs, "text:")),
        fo(prefixFor(root, kFoNs, "fo:")),
        svg(prefixFor(root, kSvgNs, "svg:")) {}
  // An attribute's name with the part's prefix of style: or fo: spelt the usual way.
  std::string canonical(std::string_view n) const {
    // An empty prefix must be skipped, since it would match every name. With the prefix "st:",
    // "st:font-name" becomes "style:font-name", the form the property maps are keyed by.
    if (!style.empty() && n.substr(0, style.size()) == style)
      return "style:" + std::string(n.substr(style.size()));
    if (!fo.empty() && n.substr(0, fo.size()) == fo) return "fo:" + std::string(n.substr(fo.size()));
    return std::string(n);
  }
  // The way back from canonical, for markup written into the part: with the prefix "f:",
  // "fo:font-size" comes out as "f:font-size". Other names pass unchanged.
  std::string spelt(std::string_view c) const {
    if (c.substr(0, 6) == "style:") return style + std::string(c.substr(6));
    if (c.substr(0, 3) == "fo:") return fo + std::string(c.substr(3));
    return std::string(c);
  }
};

// The result is a view into the node's own name, valid while the document lives. It is empty for
// text nodes, for names with another prefix and for a name that is nothing but the prefix, so
// callers can compare it without checking the node type.
std::string_view localOf(const pugi::xml_node& n, const std::string& prefix) {
  if (n.type() != pugi::node_element) return {};
  const std::string_view nm = n.name();
  if (nm.size() <= prefix.size() || nm.compare(0, prefix.size(), prefix) != 0) return {};
  return nm.substr(prefix.size());
}

// The first family of a font-family value, without its quotes.
std::string unquote(std::string_view v) {
  std::size_t b = 0;
  while (b < v.size() && v[b] == ' ') ++b;
  v = v.substr(b);
  // Inside quotes a comma belongs to the name, so the matching quote ends it: 'Noto Sans', serif
  // gives Noto Sans. Without a closing quote the rest of the value is taken.
  if (!v.empty() && (v[0] == '\'' || v[0] == '"')) {
    const std::size_t e = v.find(v[0], 1);
    return std::string(v.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1));
  }
  // With no comma, find gives npos and substr keeps the whole value. "Arial , serif" is cut to
  // "Arial " and then loses its trailing space.
  const std::size_t comma = v.find(',');
  v = v.substr(0, comma);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

// Missing attributes and a missing text-properties child are harmless: pugixml's null handles give
// empty strings and an empty loop, so the style just has no parent or no properties.
partsData::oStyle readStyle(const pugi::xml_node& s, const prefixes& px) {
  partsData::oStyle st;
  st.family = s.attribute((px.style + "family").c_str()).value();
  st.parent = s.attribute((px.style + "parent-style-name").c_str()).value();
  for (pugi::xml_attribute a = s.child((px.style + "text-properties").c_str()).first_attribute(); a;
       a = a.next_attribute())
    st.props[px.canonical(a.name())] = a.value();
  return st;
}

void readFaces(std::unordered_map<std::string, std::string>& faces, const pugi::xml_node& decls,
               const prefixes& px) {
  for (pugi::xml_node f = decls.child((px.style + "font-face").c_str()); f;
       f = f.next_sibling((px.style + "font-face").c_str())) {
    const std::string nm = f.attribute((px.style + "name").c_str()).value();
    const pugi::xml_attribute fam = f.attribute((px.svg + "font-family").c_str());
    // A face that names no family stands for a font of its own name. A later face of the same name
    // replaces an earlier one.
    faces[nm] = fam ? unquote(fam.value()) : nm;
  }
}

void readStyles(std::unordered_map<std::string, partsData::oStyle>& into, const pugi::xml_node& box,
                const prefixes& px) {
  for (pugi::xml_node s = box.child((px.style + "style").c_str()); s;
       s = s.next_sibling((px.style + "style").c_str())) {
    partsData::oStyle st = readStyle(s, px);
    // The family is part of the key because a paragraph style and a text style may share a name.
    // The key is built before st is emptied: std::move is only a cast, and the move itself happens
    // in the assignment.
    into[st.family + "\n" + s.attribute((px.style + "name").c_str()).value()] = std::move(st);
  }
}

// The styles a part sees: its own automatic styles and font faces over the document's.
struct styleView {
  const partsData& d;
  std::unordered_map<std::string, partsData::oStyle> autos;
  std::unordered_map<std::string, std::string> faces;

  // An automatic style of the part hides a document style with the same key. The pointer stays
  // good when styleFor adds entries to autos, since unordered_map does not move its elements.
  const partsData::oStyle* find(const std::string& family, const std::string& name) const {
    const std::string key = family + "\n" + name;
    if (auto it = autos.find(key); it != autos.end()) return &it->second;
    if (auto it = d.oStyles.find(key); it != d.oStyles.end()) return &it->second;
    return nullptr;
  }
  // A property through a style's parents; nullptr when none of them sets it.
  const std::string* prop(const std::string& family, std::string name, const std::string& p) const {
    // The limit of 32 steps ends the walk when styles name each other as parents in a circle. An
    // empty name, from a style without a parent or a paragraph without a style, ends it too.
    for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
      const partsData::oStyle* s = find(family, name);
      if (!s) break;
      if (auto it = s->props.find(p); it != s->props.end()) return &it->second;
      name = s->parent;
    }
    return nullptr;
  }
  // A face name declared nowhere is taken as the font's own name.
  std::string faceFamily(const std::string& face) const {
    if (auto it = faces.find(face); it != faces.end()) return it->second;
    if (auto it = d.oFaces.find(face); it != d.oFaces.end()) return it->second;
    return face;
  }
  // The font a style gives through its parents: found, and its name.
  bool font(const std::string& family, std::string name, std::string& out) const {
    // Both attributes are checked at each level before going up, so the nearest style wins: a
    // child's fo:font-family beats its parent's style:font-name. Two separate calls of prop would
    // get that case wrong. Within one style, style:font-name comes first.
    for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
      const partsData::oStyle* s = find(family, name);
      if (!s) break;
      if (auto it = s->props.find("style:font-name"); it != s->props.end()) {
        out = faceFamily(it->second);
        return true;
      }
      if (auto it = s->props.find("fo:font-family"); it != s->props.end()) {
        out = unquote(it->second);
        return true;
      }
      name = s->parent;
    }
    return false;
  }
};

// The styles in force at a place: the paragraph's, then the spans' around it (innermost last).
struct context {
  std::vector<std::pair<std::string, std::string>> styles;  // family, name
};

std::string fontAt(const styleView& v, const context& c) {
  std::string f;
  // Innermost first, each style with its whole chain of parents, so a span's inherited font still
  // beats the paragraph's.
  for (auto it = c.styles.rbegin(); it != c.styles.rend(); ++it)
    if (v.font(it->first, it->second, f)) return f;
  // Last resort: the default style of the paragraph family. When that names no font either, the
  // result is empty, which plan treats as an unknown font.
  if (auto d = v.d.oDefaults.find("paragraph"); d != v.d.oDefaults.end()) {
    if (auto it = d->second.props.find("style:font-name"); it != d->second.props.end())
      return v.faceFamily(it->second);
    if (auto it = d->second.props.find("fo:font-family"); it != d->second.props.end())
      return unquote(it->second);
  }
  return {};
}

// Follows the same order as fontAt. The pointer leads into the style maps, so it must not outlive
// them.
const std::string* propAt(const styleView& v, const context& c, const std::string& p) {
  for (auto it = c.styles.rbegin(); it != c.styles.rend(); ++it)
    if (const std::string* s = v.prop(it->first, it->second, p)) return s;
  if (auto d = v.d.oDefaults.find("paragraph"); d != v.d.oDefaults.end())
    if (auto it = d->second.props.find(p); it != d->second.props.end()) return &it->second;
  return nullptr;
}

// Runs index for index with owners: collect pushes to both together. plan sees only the owner,
// while the node and the styles around it, needed for the edits, are kept here.
struct odtOwner {
  pugi::xml_node span;  // the span whose style changes; null for text directly in a paragraph
  std::string base;     // the span's own style ("" for none or for direct text)
  context ctx;
};

// True for empty text. A no-break space is not blank here, as its UTF-8 bytes are not in the list.
bool isBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace

bool readOdtStyles(partsData& d, const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  const prefixes px(root);
  // Automatic styles are not read here: they belong to one part, and convertOdt reads them from
  // the part it is converting.
  readFaces(d.oFaces, root.child((px.office + "font-face-decls").c_str()), px);
  const pugi::xml_node styles = root.child((px.office + "styles").c_str());
  readStyles(d.oStyles, styles, px);
  for (pugi::xml_node s = styles.child((px.style + "default-style").c_str()); s;
       s = s.next_sibling((px.style + "default-style").c_str())) {
    partsData::oStyle st = readStyle(s, px);
    // Default styles are looked up by family alone, so the family is the whole key.
    d.oDefaults[st.family] = std::move(st);
  }
  return true;
}

partOutcome convertOdt(partsState& st, std::string_view name, std::string_view src, report& rep) {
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
  // st holds only a pointer to the options, so the caller's options must live as long as the
  // state.
  const options& opt = *st.opt;
  partsData& d = *st.data;
  const pugi::xml_node root = doc.document_element();
  const prefixes px(root);
  styleView view{d, {}, {}};
  // Either box may be missing. The null node then reads as an empty box, and addTo tests it at the
  // end to decide whether to create one.
  const pugi::xml_node faceDecls = root.child((px.office + "font-face-decls").c_str());
  const pugi::xml_node autoBox = root.child((px.office + "automatic-styles").c_str());
  readFaces(view.faces, faceDecls, px);
  readStyles(view.autos, autoBox, px);
  const std::string styleName = px.text + "style-name";

  std::vector<paragraph> paras;
  std::vector<owner> owners;
  std::vector<odtOwner> odtOwners;
  // One node for each slot, in the order collect meets them across all paragraphs. The edit loop
  // steps through both with one running index, so every push to para.slots needs its push here.
  std::vector<pugi::xml_node> slotNodes;

  // Walks a paragraph with its own stack instead of recursion, so deep nesting of spans costs no
  // call stack. Each frame remembers the next sibling to visit and the styles in force at its
  // level.
  auto collect = [&](const pugi::xml_node& p) {
    paragraph para;
    struct frame {
      pugi::xml_node next;
      context ctx;
      int span;  // the owner of the span being walked, -1 for direct text
    };
    context base;
    base.styles.emplace_back("paragraph", p.attribute(styleName.c_str()).value());
    std::vector<frame> stack{{p.first_child(), base, -1}};
    bool brk = false;
    while (!stack.empty()) {
      const pugi::xml_node c = stack.back().next;
      if (!c) {
        stack.pop_back();
        continue;
      }
      // The frame is advanced before anything is pushed, so that the walk goes on after the child
      // once the child's frame is popped. top refers into the vector and must not be used after a
      // push_back on stack, which may move the frames.
      stack.back().next = c.next_sibling();
      const frame& top = stack.back();
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        int o = top.span;
        // Text outside a span gets an owner of its own for each text node, because each is later
        // wrapped separately. Text in a span shares the span's owner, since one change of style
        // serves all of it.
        if (o < 0) {
          o = static_cast<int>(owners.size());
          owners.push_back({fontAt(view, top.ctx)});
          odtOwners.push_back({pugi::xml_node(), "", top.ctx});
        }
        slot s;
        s.text = c.value();
        s.owner = o;
        // Tells plan not to join this slot with the one before it. The flag stays up until the
        // next text node takes it, however many elements lie between.
        s.brk = brk;
        brk = false;
        para.slots.push_back(std::move(s));
        slotNodes.push_back(c);
        continue;
      }
      if (c.type() != pugi::node_element) continue;
      const std::string_view ln = localOf(c, px.text);
      if (ln == "span" || ln == "a") {
        context ctx = top.ctx;
        const std::string sn = c.attribute(styleName.c_str()).value();
        if (!sn.empty()) ctx.styles.emplace_back("text", sn);
        // A link keeps -1: it adds its style to the context but is not restyled itself. Text
        // directly in it is treated like direct text and gets a span inside the link.
        int o = -1;
        if (ln == "span") {
          o = static_cast<int>(owners.size());
          owners.push_back({fontAt(view, ctx)});
          odtOwners.push_back({c, sn, ctx});
        }
        stack.push_back({c.first_child(), std::move(ctx), o});
        continue;
      }
      // These only mark a place, so the text on both sides stays joined: a word with a bookmark in
      // its middle is converted as one word.
      if (ln == "bookmark" || ln == "bookmark-start" || ln == "bookmark-end" || ln == "soft-page-break" ||
          ln == "reference-mark" || ln == "reference-mark-start" || ln == "reference-mark-end" ||
          ln == "change-start" || ln == "change-end" || ln == "change" || ln == "toc-mark-start" ||
          ln == "toc-mark-end" || ln == "alphabetical-index-mark-start" ||
          ln == "alphabetical-index-mark-end" || localOf(c, px.office) == "annotation-end")
        continue;
      // Any other element, such as a tab or a note, parts the text around it. Its content is not
      // read as text of this paragraph; paragraphs nested in it are found by the walk below.
      brk = true;
    }
    paras.push_back(std::move(para));
  };

  // Document order without recursion. The walk also goes down into paragraphs already collected,
  // so one inside a note or a frame becomes a paragraph of its own.
  for (pugi::xml_node n = root; n;) {
    const std::string_view ln = localOf(n, px.text);
    if (ln == "p" || ln == "h") collect(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling() && n != root) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }

  // Fills slot.out for text to convert, and converted and scr of its owners. It resizes neither
  // list, so the parallel lists still match afterwards.
  plan(opt, d, name, paras, owners, rep);

  // The new automatic styles, one for each old style and new font.
  std::map<std::string, std::string> made;  // "base\nfont" -> new style's name
  std::string newStyles, newFaces;
  std::map<std::string, std::string> faceOf;  // font -> face name in this part
  int serial = 0;
  auto faceFor = [&](const std::string& font) -> std::string {
    if (auto it = faceOf.find(font); it != faceOf.end()) return it->second;
    // view.faces holds this part's faces only, so a font declared just in the styles part still
    // gets a face here. Families are compared without regard to ASCII case.
    for (const auto& [nm, fam] : view.faces)
      if (lower(fam) == lower(font)) return faceOf[font] = nm;
    std::string nm = font;
    // Here the name can only be taken by a face of another family, so a number is added: "Foo",
    // then "Foo 2", then "Foo 3".
    for (int k = 2; view.faces.count(nm); ++k) nm = font + " " + std::to_string(k);
    view.faces[nm] = font;
    // The family is put in single quotes so that a name with spaces or a comma stays one name,
    // which unquote can read back.
    newFaces += "<" + px.style + "font-face " + px.style + "name=\"" + escapeAttr(nm) + "\" " + px.svg +
                "font-family=\"" + escapeAttr("'" + font + "'") + "\"/>";
    return faceOf[font] = nm;
  };
  auto styleFor = [&](const odtOwner& o, const std::string& font) -> std::string {
    // Indic text is drawn with the complex-script size, weight and posture: in Unicode output
    // they follow the western ones in force here.
    std::vector<std::pair<std::string, std::string>> complexProps;
    std::string key = o.base + "\n" + font;
    for (auto [western, complex] : {std::pair{"fo:font-size", "style:font-size-complex"},
                                    std::pair{"fo:font-weight", "style:font-weight-complex"},
                                    std::pair{"fo:font-style", "style:font-style-complex"}})
      if (const std::string* v = opt.to == direction::toUnicode ? propAt(view, o.ctx, western) : nullptr) {
        complexProps.emplace_back(complex, *v);
        // The values join the key because spans with the same base can stand in different
        // surroundings: one in a 12pt paragraph and one in a 14pt heading need separate styles.
        key += "\n" + *v;
      }
    if (auto it = made.find(key); it != made.end()) return it->second;
    std::string nm;
    // Skips names in use by text styles of the part or the document and by the part's automatic
    // paragraph styles.
    do nm = "QoluT" + std::to_string(++serial);
    while (view.find("text", nm) || view.autos.count("paragraph\n" + nm));
    view.autos["text\n" + nm] = {};
    const std::string face = faceFor(font);

    // The old style's element when it is an automatic one of this part: copied, renamed, its
    // fonts replaced. A named style stays as it is and becomes the new one's parent.
    pugi::xml_node old;
    // view.autos keeps only the properties that were read, so the element itself has to be found
    // again to copy the rest of it. The family must match too, as another family may use the same
    // name.
    if (!o.base.empty())
      for (pugi::xml_node s = autoBox.child((px.style + "style").c_str()); s;
           s = s.next_sibling((px.style + "style").c_str()))
        if (o.base == s.attribute((px.style + "name").c_str()).value() &&
            std::string_view(s.attribute((px.style + "family").c_str()).value()) == "text") {
          old = s;
          break;
        }
    std::string el = "<" + px.style + "style " + px.style + "name=\"" + escapeAttr(nm) + "\" " + px.style +
                     "family=\"text\"";
    std::vector<std::pair<std::string, std::string>> props;  // canonical name, value
    std::string otherChildren;
    if (old) {
      for (pugi::xml_attribute a = old.first_attribute(); a; a = a.next_attribute()) {
        const std::string c = px.canonical(a.name());
        // Both are already written above, and XML forbids an attribute twice. The others, the
        // parent's name among them, are copied, so the new style inherits what the old one did.
        if (c == "style:name" || c == "style:family") continue;
        el += " " + std::string(a.name()) + "=\"" + escapeAttr(a.value()) + "\"";
      }
      for (pugi::xml_node ch = old.first_child(); ch; ch = ch.next_sibling()) {
        if (localOf(ch, px.style) == "text-properties") {
          for (pugi::xml_attribute a = ch.first_attribute(); a; a = a.next_attribute())
            props.emplace_back(px.canonical(a.name()), a.value());
        } else if (ch.type() == pugi::node_element) {
          // Copied as source bytes, so these children keep their exact markup.
          otherChildren += std::string(src.substr(nodeStart(ch), nodeEnd(src, ch) - nodeStart(ch)));
        }
      }
    } else if (!o.base.empty()) {
      el += " " + px.style + "parent-style-name=\"" + escapeAttr(o.base) + "\"";
    }
    el += ">";
    // Every font attribute of the three kinds of text goes; the new font takes their place.
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& [k, v] : props) {
      bool fontAttr = false;
      // Seven names with three endings each, compared in canonical form: "style:font-name-complex"
      // goes, "fo:font-size" stays. A family left behind would name the old font beside the new
      // face.
      for (const char* f :
           {"style:font-name", "fo:font-family", "style:font-family", "style:font-family-generic",
            "style:font-pitch", "style:font-charset", "style:font-style-name"})
        for (const char* suffix : {"", "-asian", "-complex"})
          fontAttr = fontAttr || k == std::string(f) + suffix;
      if (!fontAttr) kept.emplace_back(k, v);
    }
    auto has = [&](const std::string& k) {
      for (auto& [a, b] : kept)
        if (a == k) return true;
      return false;
    };
    // The value is the face's name in this part, not the family; the two differ when a face was
    // numbered or found under another name.
    kept.emplace_back("style:font-name", face);
    kept.emplace_back("style:font-name-asian", face);
    kept.emplace_back("style:font-name-complex", face);
    // A complex-script value the copied style sets itself is kept, and the check also prevents a
    // repeated attribute.
    for (auto& [k, v] : complexProps)
      if (!has(k)) kept.emplace_back(k, v);
    el += "<" + px.style + "text-properties";
    for (auto& [k, v] : kept) el += " " + px.spelt(k) + "=\"" + escapeAttr(v) + "\"";
    el += "/>" + otherChildren + "</" + px.style + "style>";
    newStyles += el;
    return made[key] = nm;
  };

  edits ed;
  std::size_t si = 0;
  for (const paragraph& p : paras) {
    for (const slot& s : p.slots) {
      // The index must advance before any continue, or later slots would be paired with the wrong
      // nodes.
      const pugi::xml_node t = slotNodes[si++];
      if (!s.out) continue;
      const odtOwner& o = odtOwners[s.owner];
      const auto [b, e] = textRange(src, t);
      if (!o.span) {
        // Unchanged white space needs no span. Other unchanged text, say a digit inside a
        // converted run, is still wrapped, because it needs the new font.
        if (*s.out == s.text && isBlank(s.text)) continue;
        const std::string nm = styleFor(o, newFont(opt, owners[s.owner].scr));
        ed.replace(b, e,
                   "<" + px.text + "span " + styleName + "=\"" + escapeAttr(nm) + "\">" + escapeText(*s.out) +
                       "</" + px.text + "span>");
      } else if (*s.out != s.text) {
        // Text in a span gets its font from the start tag edited below, so only changed text is
        // replaced. For a CDATA section the range covers its delimiters as well, and escaped plain
        // text takes its place.
        ed.replace(b, e, escapeText(*s.out));
      }
    }
  }
  // Done once for each span, however many text nodes it holds. Only the start tag is replaced, and
  // the text edits lie behind it, so the two never overlap; apply would drop an edit that begins
  // inside an earlier one.
  for (std::size_t oi = 0; oi < owners.size(); ++oi) {
    const odtOwner& o = odtOwners[oi];
    if (!owners[oi].converted || !o.span) continue;
    const std::string nm = styleFor(o, newFont(opt, owners[oi].scr));
    const std::size_t b = nodeStart(o.span), e = tagEnd(src, b);
    std::string tag = "<" + std::string(o.span.name());
    bool set = false;
    for (pugi::xml_attribute a = o.span.first_attribute(); a; a = a.next_attribute()) {
      const bool mine = std::string_view(a.name()) == styleName;
      tag += " " + std::string(a.name()) + "=\"" + escapeAttr(mine ? nm : std::string(a.value())) + "\"";
      set = set || mine;
    }
    // A span that had no style name gets one; otherwise the name was replaced in its old place
    // among the attributes.
    if (!set) tag += " " + styleName + "=\"" + escapeAttr(nm) + "\"";
    tag += selfClosing(src, b) ? "/>" : ">";
    ed.replace(b, e, tag);
  }

  // styleFor is called only where an edit follows, so without edits there are no new styles or
  // faces to lose.
  if (ed.list.empty()) return res;

  // Where the new faces and styles go: at the end of the part's boxes for them, or in new boxes
  // where the document's order of top-level elements has them.
  auto before = [&](std::initializer_list<const char*> names) -> std::size_t {
    // The first listed element that exists gives the place, so the lists must be in document
    // order. With none of them present, the place is just before the root's end tag.
    for (const char* n : names)
      if (const pugi::xml_node x = root.child((px.office + n).c_str())) return nodeStart(x);
    const std::size_t e = nodeEnd(src, root);
    const std::size_t endTag = src.rfind("</", e - 1);
    return endTag == std::string_view::npos ? e : endTag;
  };
  auto addTo = [&](const pugi::xml_node& box, const char* boxName, const std::string& what,
                   std::initializer_list<const char*> next) {
    if (what.empty()) return;
    const std::string open = "<" + px.office + boxName + ">", close = "</" + px.office + boxName + ">";
    if (!box) {
      // When both boxes are missing, the two inserts can fall on the same offset. apply sorts
      // stably, so the order of the addTo calls below puts the faces before the styles.
      ed.insert(before(next), open + what + close);
      return;
    }
    const std::size_t b = nodeStart(box);
    if (selfClosing(src, b)) {
      const std::size_t e = tagEnd(src, b);
      // e - 2 is the slash of "/>", and blanks before it are dropped too. For "<x:a />" at offset
      // 0, e is 7 and cut goes from 5 to 4, which leaves "<x:a" to be reopened with ">".
      std::size_t cut = e - 2;
      while (cut > b &&
             (src[cut - 1] == ' ' || src[cut - 1] == '\n' || src[cut - 1] == '\t' || src[cut - 1] == '\r'))
        --cut;
      ed.replace(b, e, std::string(src.substr(b, cut - b)) + ">" + what + "</" + box.name() + ">");
      return;
    }
    const std::size_t e = nodeEnd(src, box);
    // The last "</" before the element's end is its own end tag, so the new content follows the
    // existing children.
    ed.insert(src.rfind("</", e - 1), what);
  };
  addTo(faceDecls, "font-face-decls", newFaces, {"styles", "automatic-styles", "master-styles", "body"});
  addTo(autoBox, "automatic-styles", newStyles, {"master-styles", "body"});

  res.changed = true;
  // Every offset refers to the original src, so the edits must be applied together in one pass.
  res.out = ed.apply(src);
  return res;
}

}  // namespace document::xml
