// The caret watcher's thread and its questions to UI Automation.
#include "typing/uia_win.h"

#include <cstdint>

namespace typing {
namespace {

using variantClearFn = HRESULT(WINAPI*)(VARIANTARG*);
using sysFreeStringFn = void(WINAPI*)(BSTR);
using coInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using coUninitializeFn = void(WINAPI*)();
using coCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

// Looked up on the first call and kept in a static. Callers test the result, so when the function
// is not found the value is left uncleared and the text still comes back.
variantClearFn variantClear() {
  static const variantClearFn f = bindSystem<variantClearFn>(L"oleaut32.dll", "VariantClear");
  return f;
}
sysFreeStringFn sysFreeString() {
  static const sysFreeStringFn f = bindSystem<sysFreeStringFn>(L"oleaut32.dll", "SysFreeString");
  return f;
}

// Interface-table slots, counted from IUnknown's QueryInterface (0).
enum : int {
  // Each number must match the method's place in the system's interface table: comCall casts the
  // slot blindly, so a wrong one calls another method with the wrong arguments.
  kGetFocusedElement = 8,         // IUIAutomation
  kGetCurrentPropertyValue = 10,  // IUIAutomationElement
  kGetCurrentPatternAs = 14,
  kGetSelection = 5,  // IUIAutomationTextPattern
  kArrayLength = 3,   // IUIAutomationTextRangeArray
  kArrayElement = 4,
  kClone = 3,  // IUIAutomationTextRange
  kExpandToEnclosingUnit = 6,
  kGetAttributeValue = 9,
  kGetText = 12,
  kMoveEndpointByUnit = 14,
  kMoveEndpointByRange = 15,
};
using namespace uia;
constexpr int kIsPasswordProperty = 30019;
constexpr int kFontNameAttribute = 40005;
constexpr int kUnitLine = 3;

// The length prefix, not the first zero: a BSTR may hold zeros. A null BSTR is the empty string.
std::string bstrText(BSTR s) {
  if (!s) return {};
  std::uint32_t bytes = reinterpret_cast<const std::uint32_t*>(s)[-1];
  return utf8Of(s, bytes / sizeof(wchar_t));
}

// False also when the attribute is not a string, as for a range of mixed fonts.
bool hasName(void* range) {
  auto [name, ok] = attrString(range, kFontNameAttribute);
  return ok && !name.empty();
}

}  // namespace

// Slot 2 is Release, after QueryInterface (0) and AddRef (1).
void comRelease(void* object) {
  if (object) comCall(object, 2);
}

// Converts in two passes, the first only measuring. The length is passed explicitly, so `s` needs
// no terminator and zeros inside it survive.
std::string utf8Of(const wchar_t* s, std::size_t n) {
  if (!s || n == 0) return {};
  int len = int(n);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, s, len, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(std::size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, len, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::pair<std::string, bool> attrString(void* textRange, int attributeId) {
  VARIANT v;
  // Starts empty so that the type test and the clearing below are well defined even if the call
  // stores nothing.
  v.vt = VT_EMPTY;
  v.bstrVal = nullptr;
  if (comCall(textRange, kGetAttributeValue, attributeId, &v) != S_OK) return {"", false};
  std::pair<std::string, bool> out{"", false};
  if (v.vt == VT_BSTR) out = {bstrText(v.bstrVal), true};
  // Frees the string inside the variant, so it must come after bstrText has copied it.
  if (variantClearFn clear = variantClear()) clear(&v);
  return out;
}

std::string rangeText(void* textRange) {
  BSTR s = nullptr;
  if (comCall(textRange, kGetText, 200, &s) != S_OK || !s) return {};
  std::string out = bstrText(s);
  if (sysFreeStringFn freeString = sysFreeString()) freeString(s);
  return out;
}

namespace {

// Published for the control with the keyboard focus now, which the focused element belongs to.
void publishPassword(void* element) {
  VARIANT v;
  v.vt = VT_EMPTY;
  // A failing call counts as no password field, which stores 0 below.
  const bool password = comCall(element, kGetCurrentPropertyValue, kIsPasswordProperty, &v) == S_OK &&
                        v.vt == VT_BOOL && v.boolVal != VARIANT_FALSE;
  if (variantClearFn clear = variantClear()) clear(&v);
  Window focus = 0;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Keyboard focus belongs to the foreground window's thread, so that thread is asked rather than
  // this one. If the question fails, focus stays 0.
  if (password && GetGUIThreadInfo(GetWindowThreadProcessId(GetForegroundWindow(), nullptr), &info))
    focus = reinterpret_cast<Window>(info.hwndFocus);
  // Stored on every look, also as 0, so that leaving a password field removes the earlier handle.
  uiaPasswordFocus().store(focus, std::memory_order_relaxed);
}

}  // namespace

std::atomic<Window>& uiaPasswordFocus() {
  static std::atomic<Window> focus{0};
  return focus;
}

// Goes from the focused element to its text pattern, the first selected range and the caret, then
// tries three sources in turn: the font at the caret, the font of the character before it, and the
// line's text. Each interface sits in a `held`, so every early return releases what was obtained.
caretVerdict caretFontKind(void* automation) {
  held element, pattern, ranges, range, copy;
  if (comCall(automation, kGetFocusedElement, element.out()) != S_OK || !element.p)
    return caretVerdict::kUnknown;
  // Comes before the text pattern is asked for, so a password field without one is still
  // published.
  publishPassword(element.p);
  if (comCall(element.p, kGetCurrentPatternAs, kTextPatternId, &kIidTextPattern, pattern.out()) != S_OK ||
      !pattern.p)
    return caretVerdict::kUnknown;
  if (comCall(pattern.p, kGetSelection, ranges.out()) != S_OK || !ranges.p) return caretVerdict::kUnknown;
  // Stays 0 if the length call fails, which the next test treats as no selection.
  int count = 0;
  comCall(ranges.p, kArrayLength, &count);
  if (count <= 0) return caretVerdict::kUnknown;
  if (comCall(ranges.p, kArrayElement, 0, range.out()) != S_OK || !range.p) return caretVerdict::kUnknown;
  // Shrink the selection to its start, the caret.
  comCall(range.p, kMoveEndpointByRange, kEndpointEnd, range.p, kEndpointStart);
  // Any font name at all means the application keeps real text with fonts: Unicode.
  if (hasName(range.p)) return caretVerdict::kUnicode;
  if (comCall(range.p, kClone, copy.out()) != S_OK || !copy.p) return caretVerdict::kUnknown;
  int moved = 0;
  // An empty range may report no font, so the copy's start moves back one character: a caret at
  // 5..5 becomes 4..5. At the start of the text nothing moves and the range stays empty.
  comCall(copy.p, kMoveEndpointByUnit, kEndpointStart, kUnitCharacter, -1, &moved);
  if (hasName(copy.p)) return caretVerdict::kUnicode;
  comCall(copy.p, kExpandToEnclosingUnit, kUnitLine);
  return lineVerdict(rangeText(copy.p));
}

void watchCaret() {
  static const coInitializeExFn coInit = bindSystem<coInitializeExFn>(L"ole32.dll", "CoInitializeEx");
  static const coUninitializeFn coUninit = bindSystem<coUninitializeFn>(L"ole32.dll", "CoUninitialize");
  static const coCreateInstanceFn coCreate = bindSystem<coCreateInstanceFn>(L"ole32.dll", "CoCreateInstance");
  formDetector* det = formDetection();
  // Without the watcher nobody takes requests: close the queue so that offers are dropped at once.
  if (!det || !coInit || !coUninit || !coCreate || FAILED(coInit(nullptr, COINIT_MULTITHREADED))) {
    caretChecks.close();
    return;
  }
  void* automation = nullptr;
  if (FAILED(coCreate(kClsidAutomation, nullptr, CLSCTX_INPROC_SERVER, kIidAutomation, &automation)) ||
      !automation) {
    caretChecks.close();
    coUninit();
    return;
  }
  // Blocks until the queue is closed. The automation object must be released before COM is shut
  // down on this thread.
  runCaretWatcher(caretChecks, det->sys, [automation] { return caretFontKind(automation); });
  comRelease(automation);
  coUninit();
}

}  // namespace typing
