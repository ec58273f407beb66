// The UI Automation calls through interface-table slots, against small fake COM objects with
// hand-made tables (Wine cannot create the real automation object). Prints "N passed, M failed".
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "typing/uia_win.h"
#include "ui/strip_uia_win.h"

using typing::caretVerdict;

namespace {

// Totals for the whole run. check is the one place that raises them, and main turns failed into
// the exit code.
int passed = 0, failed = 0;

// Counts one expectation and goes on after a failure, so one run reports them all. With a scenario
// the line reads "FAIL no focus: verdict"; with the default empty scenario the colon is left out
// as well.
void check(bool ok, const char* what, const char* scenario = "") {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s%s%s\n", scenario, *scenario ? ": " : "", what);
  }
}

// Declared ahead because obj points to a world while world holds its obj members by value.
struct world;

// One fake COM object: the table pointer first, as COM lays it out.
struct obj {
  // Must stay the first member: a COM caller reads the method table's address from the start of
  // the object.
  void** table;
  // The way back from a bare object pointer to the scenario's answers. For the strip's fakes it
  // holds the address of a caretWorld instead, see cw.
  world* w;
  // A bare count. Nothing is freed at zero, since the objects are members of their world, so the
  // count can still be read after the call under test.
  long refs;
};

// One scenario's answers, and what the code under test asked for.
struct world {
  // answers
  HRESULT focusHr = S_OK, patternHr = S_OK, selectionHr = S_OK, elementHr = S_OK, cloneHr = S_OK;
  // These give S_OK together with a null pointer, a different case from a failing HRESULT.
  bool focusNull = false, patternNull = false;
  int count = 1;
  HRESULT attrHr = S_OK;  // for both ranges
  // The two ranges answer separately, so a case can give the copy a font name while the caret
  // range has none.
  VARTYPE caretVt = VT_EMPTY, copyVt = VT_EMPTY;
  const wchar_t* caretName = L"";  // when the type is VT_BSTR; null gives a null BSTR
  UINT caretLen = 0;               // non-zero: the caret's name has this length, zeros and all
  const wchar_t* copyName = L"";
  HRESULT textHr = S_OK;
  const wchar_t* line = L"";  // null gives a null BSTR
  // what was asked
  int patternId = 0;
  // Holds the verdict on the latest request, as getCurrentPatternAs overwrites it each time.
  bool patternIid = false;
  // The value -1 stands for "not called". The checks depend on it, because 0 is a real endpoint
  // and a real unit.
  int byRangeSrc = -1, byRangeDst = -1;
  void* byRangeOther = nullptr;
  int byUnitEndpoint = -1, byUnitUnit = -1, byUnitCount = 0;
  int expandUnit = -1;
  int textMax = 0, textCalls = 0, clones = 0, attrCalls = 0, badAttrIds = 0;

  // After wire each of these points back at this world, so a wired world must not be copied or
  // moved: the objects in the copy would still report to the old one.
  obj automation{}, element{}, pattern{}, ranges{}, range{}, copy{}, mixed{};
  bool rangeHandedOut = false;
};

obj* self(void* p) { return static_cast<obj*>(p); }

// IUnknown, shared by every fake. An object handed out through an out parameter gets a reference,
// and every one must be released again.
HRESULT STDMETHODCALLTYPE qi(void*, REFIID, void** out) {
  *out = nullptr;
  // No interface is on offer here, not even IUnknown. The strip's automation table puts cQi in
  // this slot instead.
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE addRef(void* p) { return ULONG(++self(p)->refs); }
// The count may fall below zero, which lets allReleased notice a release too many as well as a
// missing one.
ULONG STDMETHODCALLTYPE release(void* p) { return ULONG(--self(p)->refs); }

// Follows the COM rule that an out pointer carries its own reference, which the receiver has to
// release.
void handOut(obj& o, void** out) {
  ++o.refs;
  *out = &o;
}

HRESULT STDMETHODCALLTYPE getFocusedElement(void* p, void** out) {
  world& w = *self(p)->w;
  *out = nullptr;
  // With focusNull the HRESULT stays S_OK and the out pointer stays null, so the caller has to
  // test both.
  if (w.focusHr == S_OK && !w.focusNull) handOut(w.element, out);
  return w.focusHr;
}

HRESULT STDMETHODCALLTYPE getCurrentPatternAs(void* p, int id, const GUID* iid, void** out) {
  world& w = *self(p)->w;
  w.patternId = id;
  static const GUID textPattern = {
      0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
  // A null iid gives false here rather than being dereferenced.
  w.patternIid = iid && IsEqualGUID(*iid, textPattern);
  *out = nullptr;
  if (w.patternHr == S_OK && !w.patternNull) handOut(w.pattern, out);
  return w.patternHr;
}

HRESULT STDMETHODCALLTYPE getSelection(void* p, void** out) {
  world& w = *self(p)->w;
  *out = nullptr;
  if (w.selectionHr == S_OK) handOut(w.ranges, out);
  return w.selectionHr;
}

// Succeeds whatever the count is, so the cases with 0 and -1 test how the caller treats the number
// itself.
HRESULT STDMETHODCALLTYPE getLength(void* p, int* n) {
  *n = self(p)->w->count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE getElement(void* p, int index, void** out) {
  world& w = *self(p)->w;
  *out = nullptr;
  // The scenario's own error wins over the one for a wrong index. Index 0 is served whatever count
  // says, so with an empty selection the caller has to stop by itself.
  if (w.elementHr != S_OK || index != 0) return w.elementHr != S_OK ? w.elementHr : E_INVALIDARG;
  handOut(w.range, out);
  return S_OK;
}

// Hands out the one copy object each time. A second clone would be the same object with a higher
// count, which is why clones are counted apart.
HRESULT STDMETHODCALLTYPE clone(void* p, void** out) {
  world& w = *self(p)->w;
  ++w.clones;
  *out = nullptr;
  if (w.cloneHr == S_OK) handOut(w.copy, out);
  return w.cloneHr;
}

HRESULT STDMETHODCALLTYPE expand(void* p, int unit) {
  self(p)->w->expandUnit = unit;
  return S_OK;
}

// Serves both ranges and tells them apart by address. When attrHr is not S_OK, S_FALSE included,
// the VARIANT is left untouched, so the caller can't count on it being filled.
HRESULT STDMETHODCALLTYPE getAttributeValue(void* p, int id, VARIANT* v) {
  world& w = *self(p)->w;
  ++w.attrCalls;
  if (id != 40005) ++w.badAttrIds;
  if (w.attrHr != S_OK) return w.attrHr;
  bool caret = self(p) == &w.range;
  VARTYPE vt = caret ? w.caretVt : w.copyVt;
  const wchar_t* name = caret ? w.caretName : w.copyName;
  v->vt = vt;
  if (vt == VT_BSTR) {
    // SysAllocString stops at the first zero, so L"Tun\0ga" would arrive as 3 characters; with
    // caretLen 6 SysAllocStringLen copies all 6. The string then belongs to the caller, whose
    // VariantClear frees it.
    if (!name)
      v->bstrVal = nullptr;
    else
      v->bstrVal = caret && w.caretLen ? SysAllocStringLen(name, w.caretLen) : SysAllocString(name);
  } else if (vt == VT_UNKNOWN) {
    // Mixed attributes come back as a reserved object; clearing the VARIANT releases it.
    ++w.mixed.refs;
    // VariantClear calls Release through slot 2 of the object's table, so a fake with just the
    // IUnknown slots is enough, and the reference added above is given back there.
    v->punkVal = reinterpret_cast<IUnknown*>(&w.mixed);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE getText(void* p, int max, BSTR* out) {
  world& w = *self(p)->w;
  ++w.textCalls;
  // The limit is recorded but not applied: the fake returns the whole line, and testRangeText
  // checks the number that was asked for.
  w.textMax = max;
  *out = nullptr;
  if (w.textHr != S_OK) return w.textHr;
  if (w.line) *out = SysAllocString(w.line);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE moveEndpointByUnit(void* p, int endpoint, int unit, int n, int* moved) {
  world& w = *self(p)->w;
  // A move of any other range fails before anything is recorded, so the byUnit fields keep their
  // starting values and the check on them in testCaretFontKind fails.
  if (self(p) != &w.copy) return E_FAIL;  // only the copy may move, not the caret range
  w.byUnitEndpoint = endpoint;
  w.byUnitUnit = unit;
  w.byUnitCount = n;
  // Reports the full distance as moved, as if there were always a character before the caret. The
  // pointer may be null.
  if (moved) *moved = n;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE moveEndpointByRange(void* p, int src, void* other, int dst) {
  world& w = *self(p)->w;
  w.byRangeSrc = src;
  w.byRangeOther = other;
  w.byRangeDst = dst;
  return S_OK;
}

// Fills the slots a scenario has no fake for, so that a call through one gives an error code
// instead of a jump to an unset address.
HRESULT STDMETHODCALLTYPE notUsed(void*) { return E_NOTIMPL; }

// A method table of N slots. N must be at least 3, for the IUnknown slots, and greater than the
// highest index given to at, which does no range check.
template <int N>
struct table {
  void* slots[N];
  table() {
    // The filler goes in first, since the three IUnknown slots overwrite it and at may replace any
    // slot afterwards.
    for (auto& s : slots) s = reinterpret_cast<void*>(notUsed);
    slots[0] = reinterpret_cast<void*>(qi);
    slots[1] = reinterpret_cast<void*>(addRef);
    slots[2] = reinterpret_cast<void*>(release);
  }
  // Returns the table itself so that calls can be chained. The chain starts from a temporary,
  // which is copied into the named table before it goes away.
  template <typename Fn>
  table& at(int i, Fn f) {
    slots[i] = reinterpret_cast<void*>(f);
    return *this;
  }
};

// The indexes are positions in the interface's method table, with IUnknown at 0 to 2, so slot 5 is
// the third method of the interface's own. They have to agree with the slots the code under test
// calls; a wrong one lands in notUsed or in another fake.
table<64> automationTable = table<64>().at(8, getFocusedElement);
table<32> elementTable = table<32>().at(14, getCurrentPatternAs);
table<8> patternTable = table<8>().at(5, getSelection);
table<5> rangesTable = table<5>().at(3, getLength).at(4, getElement);
table<24> rangeTable = table<24>()
                           .at(3, clone)
                           .at(6, expand)
                           .at(9, getAttributeValue)
                           .at(12, getText)
                           .at(14, moveEndpointByUnit)
                           .at(15, moveEndpointByRange);
table<3> unknownTable;

// Has to run before the world is used, as the objects start with null tables. The automation
// object begins with one reference, the test's own; the others begin at 0 and gain theirs when
// handed out.
void wire(world& w) {
  w.automation = {automationTable.slots, &w, 1};
  w.element = {elementTable.slots, &w, 0};
  w.pattern = {patternTable.slots, &w, 0};
  w.ranges = {rangesTable.slots, &w, 0};
  w.range = {rangeTable.slots, &w, 0};
  w.copy = {rangeTable.slots, &w, 0};
  w.mixed = {unknownTable.slots, &w, 0};
}

// True when each reference handed out was given back exactly once and the caller's own reference
// to the automation object was left alone.
bool allReleased(const world& w) {
  return w.automation.refs == 1 && w.element.refs == 0 && w.pattern.refs == 0 && w.ranges.refs == 0 &&
         w.range.refs == 0 && w.copy.refs == 0 && w.mixed.refs == 0;
}

// comCall hands the object and the arguments over in order and gives back the method's result.
struct argsSeen {
  // The table comes first here too, so comCall can treat this struct as a COM object and fiveArgs
  // can cast it back.
  void* table;
  int a = 0;
  void* p = nullptr;
  int b = 0;
  double d = 0;
};
HRESULT STDMETHODCALLTYPE fiveArgs(void* s, int a, void* p, int b, double d) {
  auto* seen = static_cast<argsSeen*>(s);
  seen->a = a;
  seen->p = p;
  seen->b = b;
  seen->d = d;
  // A failure code, so the test can tell a result that was passed through from a plain S_OK.
  return HRESULT(0x80004005);
}

// Calls the last slot of an 8-slot table with a mix of int, pointer, negative int and double, so
// that an argument dropped, swapped or cut short shows up in argsSeen.
void testComCall() {
  table<8> t = table<8>().at(7, fiveArgs);
  argsSeen o{t.slots};
  int marker = 0;
  HRESULT hr = typing::comCall(&o, 7, 3, static_cast<void*>(&marker), -1, 2.5);
  check(hr == HRESULT(0x80004005), "comCall returns the method's result");
  check(o.a == 3 && o.p == &marker && o.b == -1 && o.d == 2.5, "comCall passes the arguments in order");
  check(typing::comCall(nullptr, 7, 1) == E_POINTER, "comCall on a null object");

  world w;
  wire(w);
  // Starting from 2, one release must leave 1. The null release that follows must not crash or
  // change the count.
  w.copy.refs = 2;
  typing::comRelease(&w.copy);
  typing::comRelease(nullptr);
  check(w.copy.refs == 1, "comRelease calls slot 2");
}

// Runs attrString on the caret range alone. A null BSTR counts as a valid empty string, with ok
// true, whereas a value of another type or any result but S_OK gives an empty text with ok false.
void testAttrString() {
  struct Case {
    const char* name;
    HRESULT hr;
    VARTYPE vt;
    const wchar_t* value;
    UINT len;  // 0: the value's own length
    std::string text;
    bool ok;
  } cases[] = {
      {"font name", S_OK, VT_BSTR, L"Nirmala UI", 0, "Nirmala UI", true},
      {"Kannada font name", S_OK, VT_BSTR, L"\x0CA4\x0CC1\x0C82\x0C97", 0,
       "\xE0\xB2\xA4\xE0\xB3\x81\xE0\xB2\x82\xE0\xB2\x97", true},
      {"zero inside the string", S_OK, VT_BSTR, L"Tun\0ga", 6, std::string("Tun\0ga", 6), true},
      {"null string", S_OK, VT_BSTR, nullptr, 0, "", true},
      {"mixed value", S_OK, VT_UNKNOWN, nullptr, 0, "", false},
      {"no value", S_OK, VT_EMPTY, nullptr, 0, "", false},
      {"failing call", E_FAIL, VT_BSTR, L"Arial", 0, "", false},
      {"S_FALSE counts as failing", S_FALSE, VT_BSTR, L"Arial", 0, "", false},
  };
  for (const Case& c : cases) {
    world w;
    wire(w);
    w.attrHr = c.hr;
    w.caretVt = c.vt;
    w.caretName = c.value;
    w.caretLen = c.len;
    // 40005 is the id getAttributeValue expects for the font name; any other is counted in
    // badAttrIds.
    auto [text, ok] = typing::attrString(&w.range, 40005);
    check(ok == c.ok, "ok", c.name);
    check(text == c.text, "text", c.name);
    // In the mixed case the fake raised this count to 1, so 0 means attrString cleared the VARIANT
    // although it could not use the value. In the other cases the count never leaves 0.
    check(w.mixed.refs == 0, "VARIANT cleared", c.name);
  }
}

// A null string and a failing call both come back as empty text, so a caller of rangeText can't
// tell them apart.
void testRangeText() {
  struct Case {
    const char* name;
    HRESULT hr;
    const wchar_t* line;
    std::string text;
  } cases[] = {
      {"line", S_OK, L"Hello \x0C95", "Hello \xE0\xB2\x95"},
      {"null string", S_OK, nullptr, ""},
      {"failing call", E_FAIL, L"Hello", ""},
  };
  for (const Case& c : cases) {
    world w;
    wire(w);
    w.textHr = c.hr;
    w.line = c.line;
    check(typing::rangeText(&w.copy) == c.text, "text", c.name);
    // Holds for the failing call as well, because getText notes the limit before it looks at
    // textHr.
    check(w.textMax == 200, "asks for at most 200 characters", c.name);
  }
}

// Walks caretFontKind through its order of evidence: the font at the caret, then the font one
// character before it, then the text of the line. The later cases break one COM step each and
// check that what was handed out until then is released.
void testCaretFontKind() {
  struct Case {
    const char* name;
    void (*setup)(world&);
    caretVerdict verdict;
    // True when neither font name settles the verdict and the line's text has to be fetched.
    bool readsLine;
    // clang-format off
  } cases[] = {
      {"font name at the caret", [](world& w) { w.caretVt = VT_BSTR; w.caretName = L"Calibri"; w.line = L"\x00C0\x00C1\x00C2"; },
       caretVerdict::kUnicode, false},
      // clang-format on
      {"font name before the caret",
       [](world& w) {
         w.caretVt = VT_BSTR;
         // An empty name decides nothing even though the call succeeds, so the copy is asked next
         // and its "Tunga" gives the verdict.
         w.caretName = L"";
         w.copyVt = VT_BSTR;
         w.copyName = L"Tunga";
       },
       caretVerdict::kUnicode, false},
      {"Kannada line", [](world& w) { w.line = L"\x0C95\x0CA8\x0CCD\x0CA8\x0CA1"; }, caretVerdict::kUnicode,
       true},
      {"Devanagari line, mixed fonts",
       [](world& w) {
         w.caretVt = VT_UNKNOWN;
         w.copyVt = VT_UNKNOWN;
         w.line = L"\x0928\x092E";
       },
       caretVerdict::kUnicode, true},
      {"legacy-looking line",
       [](world& w) {
         w.caretVt = VT_UNKNOWN;
         w.copyVt = VT_UNKNOWN;
         w.line = L"\x00C0\x00C1\x00C2 abc";
       },
       caretVerdict::kLegacyKn, true},
      {"Latin line", [](world& w) { w.line = L"Hello"; }, caretVerdict::kUnknown, true},
      {"attributes fail, line decides",
       [](world& w) {
         // attrHr applies to both ranges, so neither font is known and the Kannada letter in the
         // line decides.
         w.attrHr = E_FAIL;
         w.line = L"\x0C95";
       },
       caretVerdict::kUnicode, true},
      {"no focus", [](world& w) { w.focusHr = E_FAIL; }, caretVerdict::kUnknown, false},
      {"null focus", [](world& w) { w.focusNull = true; }, caretVerdict::kUnknown, false},
      {"no text pattern", [](world& w) { w.patternHr = E_NOINTERFACE; }, caretVerdict::kUnknown, false},
      {"null text pattern", [](world& w) { w.patternNull = true; }, caretVerdict::kUnknown, false},
      {"no selection", [](world& w) { w.selectionHr = E_FAIL; }, caretVerdict::kUnknown, false},
      {"empty selection",
       [](world& w) {
         w.count = 0;
         // The line would give kUnicode if it were read, so kUnknown shows that the call stopped
         // at the empty selection. The cases below set a line for the same reason.
         w.line = L"\x0C95";
       },
       caretVerdict::kUnknown, false},
      {"negative count",
       [](world& w) {
         w.count = -1;
         w.line = L"\x0C95";
       },
       caretVerdict::kUnknown, false},
      {"no range",
       [](world& w) {
         w.elementHr = E_FAIL;
         w.line = L"\x0C95";
       },
       caretVerdict::kUnknown, false},
      {"no copy",
       [](world& w) {
         w.cloneHr = E_FAIL;
         w.line = L"\x0C95";
       },
       caretVerdict::kUnknown, false},
      {"no text", [](world& w) { w.textHr = E_FAIL; }, caretVerdict::kUnknown, true},
  };
  for (const Case& c : cases) {
    world w;
    wire(w);
    // Runs after wire and changes answers only; the fakes read them when called, so the order does
    // no harm.
    c.setup(w);
    caretVerdict v = typing::caretFontKind(&w.automation);
    check(v == c.verdict, "verdict", c.name);
    check(allReleased(w), "every object released", c.name);
    check(w.badAttrIds == 0, "asks for the font name attribute", c.name);
    // One read is expected where the fonts leave the verdict open. "No text" counts as a read too,
    // since getText counts the call before failing.
    check((w.textCalls == 1) == c.readsLine, "reads the line only when the fonts do not decide", c.name);
    // Without a focused element no pattern can be asked for, and patternId is still 0.
    if (w.focusHr == S_OK && !w.focusNull)
      check(w.patternId == 10014 && w.patternIid, "text pattern id and interface", c.name);
    // Endpoint 1 is the end and 0 the start: the range's end is moved onto its own start, leaving
    // an empty range there. Cases that stop before this step still have -1 and are passed over.
    if (w.range.table && w.byRangeSrc != -1)
      check(w.byRangeSrc == 1 && w.byRangeOther == &w.range && w.byRangeDst == 0, "range shrunk to its start",
            c.name);
    if (c.readsLine) {
      // Start endpoint, character unit, one step back: the copy then covers the character before
      // the caret, whose font is asked for.
      check(w.byUnitEndpoint == 0 && w.byUnitUnit == 0 && w.byUnitCount == -1,
            "copy starts one character before the caret", c.name);
      // Unit 3 is the line in UI Automation's TextUnit numbering, where 0 is the character.
      check(w.expandUnit == 3, "copy grows to the line", c.name);
    }
  }
  // The caret range is shrunk before anything is asked of it.
  world w;
  wire(w);
  w.line = L"Hello";
  typing::caretFontKind(&w.automation);
  // Both types are VT_EMPTY here, so the caret range and the copy are each asked once, which makes
  // the two attribute calls, before the line is read.
  check(w.byRangeSrc == 1 && w.byRangeDst == 0 && w.clones == 1 && w.attrCalls == 2,
        "full path asks twice and clones once");
}

// ---- The candidate strip's caret rectangle ----

// One scenario for uiaCaretRect and uiaShortTimeouts: the focused element, its text patterns, the
// caret range's rectangles before and after it is grown, and the element's own rectangle.
struct caretWorld {
  // answers
  HRESULT focusHr = S_OK;
  bool has2 = true, hasPattern = true, hasAutomation2 = true;
  HRESULT caretHr = S_OK, selectionHr = S_OK, rectsHr = S_OK, boxHr = S_OK, putHr = S_OK;
  int count = 1;
  // The call reports success but gives no array, unlike an empty vector, which gives an array
  // without elements.
  bool nullRects = false;
  // cRects answers from the first until cExpand has been called and from the second after that.
  std::vector<double> before, after;  // left, top, width, height, four a rectangle
  RECT box{10, 20, 310, 60};
  // what was asked
  std::vector<int> patternIds;
  // Each request is combined with the result so far, so one wrong interface id stays visible to
  // the end.
  bool iidsRight = true;
  int expandUnit = -1, byRangeSrc = -1, byRangeDst = -1;
  void* byRangeOther = nullptr;
  DWORD connection = 0, transaction = 0;

  obj automation{}, automation2{}, element{}, pattern2{}, pattern{}, ranges{}, range{};
};

// Undoes the cast made in wire. It is valid just for objects wired to a caretWorld; on an object
// of a plain world it would read the wrong struct.
caretWorld* cw(void* p) { return reinterpret_cast<caretWorld*>(self(p)->w); }

void handOutC(obj& o, void** out) {
  ++o.refs;
  *out = &o;
}

HRESULT STDMETHODCALLTYPE cQi(void* p, REFIID iid, void** out) {
  caretWorld& w = *cw(p);
  static const GUID automation2 = {
      0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
  *out = nullptr;
  // Offers the single interface uiaShortTimeouts needs, and hasAutomation2 set to false takes it
  // away, as on a system without it.
  if (!w.hasAutomation2 || !IsEqualGUID(iid, automation2)) return E_NOINTERFACE;
  handOutC(w.automation2, out);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE cFocus(void* p, void** out) {
  caretWorld& w = *cw(p);
  *out = nullptr;
  if (w.focusHr == S_OK) handOutC(w.element, out);
  return w.focusHr;
}

// Notes the value before answering, so a refused timeout is recorded too. Both setters share putHr
// and therefore succeed or fail alike.
HRESULT STDMETHODCALLTYPE cPutConnection(void* p, DWORD ms) {
  cw(p)->connection = ms;
  return cw(p)->putHr;
}
HRESULT STDMETHODCALLTYPE cPutTransaction(void* p, DWORD ms) {
  cw(p)->transaction = ms;
  return cw(p)->putHr;
}

HRESULT STDMETHODCALLTYPE cPatternAs(void* p, int id, const GUID* iid, void** out) {
  caretWorld& w = *cw(p);
  static const GUID text = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
  static const GUID text2 = {0x506a921a, 0xfcc9, 0x409f, {0xb2, 0x3b, 0x37, 0xeb, 0x74, 0x10, 0x68, 0x72}};
  // Noted before the answer is chosen, so refused patterns are in the list and the order of asking
  // can be checked.
  w.patternIds.push_back(id);
  *out = nullptr;
  if (id == 10024) {
    w.iidsRight = w.iidsRight && iid && IsEqualGUID(*iid, text2);
    if (!w.has2) return E_NOINTERFACE;
    handOutC(w.pattern2, out);
    return S_OK;
  }
  if (id == 10014) {
    w.iidsRight = w.iidsRight && iid && IsEqualGUID(*iid, text);
    if (!w.hasPattern) return E_NOINTERFACE;
    handOutC(w.pattern, out);
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE cBox(void* p, RECT* r) {
  caretWorld& w = *cw(p);
  if (w.boxHr != S_OK) return w.boxHr;
  *r = w.box;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE cCaretRange(void* p, BOOL* active, void** out) {
  caretWorld& w = *cw(p);
  *out = nullptr;
  // The caller must pass somewhere to put the active flag, even if it has no use for it; without
  // it no range is handed out.
  if (!active) return E_POINTER;
  *active = TRUE;
  if (w.caretHr == S_OK) handOutC(w.range, out);
  return w.caretHr;
}

HRESULT STDMETHODCALLTYPE cSelection(void* p, void** out) {
  caretWorld& w = *cw(p);
  *out = nullptr;
  if (w.selectionHr == S_OK) handOutC(w.ranges, out);
  return w.selectionHr;
}

HRESULT STDMETHODCALLTYPE cLength(void* p, int* n) {
  *n = cw(p)->count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE cElement(void* p, int index, void** out) {
  caretWorld& w = *cw(p);
  *out = nullptr;
  // Unlike getElement this one honours count, so with an empty selection index 0 is refused as
  // well.
  if (index < 0 || index >= w.count) return E_INVALIDARG;
  handOutC(w.range, out);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE cExpand(void* p, int unit) {
  cw(p)->expandUnit = unit;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE cRects(void* p, SAFEARRAY** out) {
  caretWorld& w = *cw(p);
  *out = nullptr;
  // rectsHr is still S_OK when nullRects is set, so the caller sees success with a null array.
  if (w.rectsHr != S_OK || w.nullRects) return w.rectsHr;
  const std::vector<double>& v = w.expandUnit == -1 ? w.before : w.after;
  // An empty vector still makes a real array with no elements, as a degenerate range gives. The
  // array belongs to the caller, who has to destroy it.
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, ULONG(v.size()));
  if (!a) return E_OUTOFMEMORY;
  double* data = nullptr;
  if (!v.empty() && SafeArrayAccessData(a, reinterpret_cast<void**>(&data)) == S_OK) {
    for (std::size_t i = 0; i < v.size(); ++i) data[i] = v[i];
    SafeArrayUnaccessData(a);
  }
  *out = a;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE cByRange(void* p, int src, void* other, int dst) {
  caretWorld& w = *cw(p);
  w.byRangeSrc = src;
  w.byRangeOther = other;
  w.byRangeDst = dst;
  return S_OK;
}

// Slot 0 replaces the qi that the constructor put there. Both automation objects use this table,
// so the timeout setters are reached the same way through either.
table<64> cAutomationTable =
    table<64>().at(0, cQi).at(8, cFocus).at(61, cPutConnection).at(63, cPutTransaction);
table<48> cElementTable = table<48>().at(14, cPatternAs).at(43, cBox);
// Slot 5 answers here as well as in the plain pattern's table, so the selection can be asked for
// through either pattern object.
table<12> cPattern2Table = table<12>().at(10, cCaretRange).at(5, cSelection);
table<12> cPatternTable = table<12>().at(5, cSelection);
table<5> cRangesTable = table<5>().at(3, cLength).at(4, cElement);
table<24> cRangeTable = table<24>().at(6, cExpand).at(10, cRects).at(15, cByRange);

void wire(caretWorld& w) {
  // The pointer is only carried, never used as a world; cw turns it back before anything is read.
  world* base = reinterpret_cast<world*>(&w);  // obj keeps its world as an opaque pointer
  w.automation = {cAutomationTable.slots, base, 1};
  w.automation2 = {cAutomationTable.slots, base, 0};
  w.element = {cElementTable.slots, base, 0};
  w.pattern2 = {cPattern2Table.slots, base, 0};
  w.pattern = {cPatternTable.slots, base, 0};
  w.ranges = {cRangesTable.slots, base, 0};
  w.range = {cRangeTable.slots, base, 0};
}

bool allReleased(const caretWorld& w) {
  return w.automation.refs == 1 && w.automation2.refs == 0 && w.element.refs == 0 && w.pattern2.refs == 0 &&
         w.pattern.refs == 0 && w.ranges.refs == 0 && w.range.refs == 0;
}

// Checks the order of sources for the strip's position: the caret range, then the selection, then
// the focused element's own rectangle, and no value when that fails or is empty.
void testCaretRect() {
  using rect = ui::stripRect;
  const rect box{10, 59, 10, 60};  // the bottom edge of the element's {10, 20, 310, 60}
  enum source { kCaretRange, kSelection, kNone };
  struct Case {
    const char* name;
    void (*setup)(caretWorld&);
    // In screen pixels as left, top, right, bottom. An ungrown {5, 6, 1, 10} keeps its width and
    // becomes {5, 6, 6, 16}; a grown {100, 200, 9, 18} loses it and becomes {100, 200, 100, 218},
    // since its width is that of the next character and not of the caret.
    std::optional<rect> want;
    // Where the range came from, not the final rectangle: a case that ends with the element's box
    // is still kCaretRange if a caret range was obtained first.
    source from;
    bool grows;  // the range was grown to a character
    // clang-format off
  } cases[] = {
      {"TextPattern2's caret range", [](caretWorld& w) { w.before = {100.4, 200, 0, 18}; },
       rect{100, 200, 100, 218}, kCaretRange, false},
      {"several rectangles: the first", [](caretWorld& w) { w.before = {5, 6, 1, 10, 50, 60, 1, 10}; },
       rect{5, 6, 6, 16}, kCaretRange, false},
      {"degenerate range: grown to the next character", [](caretWorld& w) { w.after = {100, 200, 9, 18}; },
       rect{100, 200, 100, 218}, kCaretRange, true},
      {"a rectangle without height counts as none", [](caretWorld& w) { w.before = {100, 200, 0, 0}; w.after = {100, 200, 9, 18}; },
       rect{100, 200, 100, 218}, kCaretRange, true},
      {"fewer than four numbers", [](caretWorld& w) { w.before = {100, 200, 0}; w.after = {100, 200, 9, 18}; },
       rect{100, 200, 100, 218}, kCaretRange, true},
      {"no TextPattern2: the selection's start", [](caretWorld& w) { w.has2 = false; w.before = {50, 60, 0, 16}; },
       rect{50, 60, 50, 76}, kSelection, false},
      {"caret range fails: the selection", [](caretWorld& w) { w.caretHr = E_FAIL; w.before = {50, 60, 0, 16}; },
       rect{50, 60, 50, 76}, kSelection, false},
      {"no rectangle even grown: the element's", [](caretWorld& w) { (void)w; }, box, kCaretRange, true},
      {"rectangles fail: the element's", [](caretWorld& w) { w.rectsHr = E_FAIL; }, box, kCaretRange, true},
      {"null array: the element's", [](caretWorld& w) { w.nullRects = true; }, box, kCaretRange, true},
      {"no text pattern: the element's", [](caretWorld& w) { w.has2 = false; w.hasPattern = false; }, box, kNone, false},
      {"empty selection: the element's", [](caretWorld& w) { w.has2 = false; w.count = 0; }, box, kNone, false},
      {"selection fails: the element's", [](caretWorld& w) { w.has2 = false; w.selectionHr = E_FAIL; }, box, kNone, false},
      {"element's rectangle fails", [](caretWorld& w) { w.has2 = false; w.hasPattern = false; w.boxHr = E_FAIL; },
       std::nullopt, kNone, false},
      {"element's rectangle empty", [](caretWorld& w) { w.has2 = false; w.hasPattern = false; w.box = {10, 20, 310, 20}; },
       std::nullopt, kNone, false},
      {"no focus", [](caretWorld& w) { w.focusHr = E_FAIL; }, std::nullopt, kNone, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    caretWorld w;
    wire(w);
    c.setup(w);
    const std::optional<rect> got = ui::uiaCaretRect(&w.automation);
    // An empty optional equals only another empty one, so the nullopt cases fail if any rectangle
    // comes back.
    check(got == c.want, "rectangle", c.name);
    check(allReleased(w), "every object released", c.name);
    check(w.iidsRight, "pattern interfaces", c.name);
    if (w.focusHr == S_OK)
      check(!w.patternIds.empty() && w.patternIds.front() == 10024, "TextPattern2 asked first", c.name);
    // Both halves are needed: growing by another unit, say 3, is neither 0 nor -1 and fails
    // whichever way grows is set.
    check((w.expandUnit == 0) == c.grows && (w.expandUnit == -1) == !c.grows, "grown by one character",
          c.name);
    const bool shrunk = w.byRangeSrc == 1 && w.byRangeOther == &w.range && w.byRangeDst == 0;
    // A selection may span text, so its end is moved to its start. The caret range is used as it
    // comes and must not be touched.
    check(shrunk == (c.from == kSelection), "only the selection is shrunk to its start", c.name);
  }
}

// Covers uiaShortTimeouts with both setters accepting, with the newer interface absent and with
// the setters refusing. The result is true in the first case alone.
void testTimeouts() {
  caretWorld w;
  wire(w);
  check(ui::uiaShortTimeouts(&w.automation, 500), "timeouts set");
  check(w.connection == 500 && w.transaction == 500, "both timeouts");
  // The reference gained through QueryInterface must be given back, while the caller's own
  // reference to the automation object stays.
  check(allReleased(w), "IUIAutomation2 released");

  caretWorld old;
  wire(old);
  old.hasAutomation2 = false;
  check(!ui::uiaShortTimeouts(&old.automation, 500), "no IUIAutomation2");
  check(old.connection == 0 && old.transaction == 0, "nothing set without IUIAutomation2");

  caretWorld refused;
  wire(refused);
  refused.putHr = E_INVALIDARG;
  check(!ui::uiaShortTimeouts(&refused.automation, 500), "a refused timeout");
  // The early way out on failure has to release the queried interface too.
  check(allReleased(refused), "released after a refused timeout");
}

}  // namespace

// The tests build their own worlds and leave the shared tables unchanged, so their order is free;
// just the two counters carry over. The exit code is 1 if any check failed.
int main() {
  testComCall();
  testAttrString();
  testRangeText();
  testCaretFontKind();
  testCaretRect();
  testTimeouts();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
