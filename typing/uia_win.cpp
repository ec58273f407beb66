// The caret watcher's thread and its questions to UI Automation.
#include "typing/uia_win.h"

#include <cstdint>

namespace typing {
namespace {

template <typename Fn>
Fn bind(const wchar_t* dll, const char* name) {
  HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

using variantClearFn = HRESULT(WINAPI*)(VARIANTARG*);
using sysFreeStringFn = void(WINAPI*)(BSTR);
using coInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using coUninitializeFn = void(WINAPI*)();
using coCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

variantClearFn variantClear() {
  static const variantClearFn f = bind<variantClearFn>(L"oleaut32.dll", "VariantClear");
  return f;
}
sysFreeStringFn sysFreeString() {
  static const sysFreeStringFn f = bind<sysFreeStringFn>(L"oleaut32.dll", "SysFreeString");
  return f;
}

// Interface-table slots, counted from IUnknown's QueryInterface (0).
enum : int {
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
constexpr int kTextPatternId = 10014;
constexpr int kIsPasswordProperty = 30019;
constexpr int kFontNameAttribute = 40005;
constexpr int kEndpointStart = 0, kEndpointEnd = 1;
constexpr int kUnitCharacter = 0, kUnitLine = 3;
constexpr GUID kIidTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
constexpr GUID kClsidAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr GUID kIidAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

// Releases what it holds on every way out of caretFontKind.
struct held {
  void* p = nullptr;
  held() = default;
  held(const held&) = delete;
  held& operator=(const held&) = delete;
  ~held() { comRelease(p); }
  void** out() { return &p; }
};

// The length prefix, not the first zero: a BSTR may hold zeros. A null BSTR is the empty string.
std::string bstrText(BSTR s) {
  if (!s) return {};
  std::uint32_t bytes = reinterpret_cast<const std::uint32_t*>(s)[-1];
  return utf8Of(s, bytes / sizeof(wchar_t));
}

bool hasName(void* range) {
  auto [name, ok] = attrString(range, kFontNameAttribute);
  return ok && !name.empty();
}

}  // namespace

void comRelease(void* object) {
  if (object) comCall(object, 2);
}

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
  v.vt = VT_EMPTY;
  v.bstrVal = nullptr;
  if (comCall(textRange, kGetAttributeValue, attributeId, &v) != S_OK) return {"", false};
  std::pair<std::string, bool> out{"", false};
  if (v.vt == VT_BSTR) out = {bstrText(v.bstrVal), true};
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
  const bool password = comCall(element, kGetCurrentPropertyValue, kIsPasswordProperty, &v) == S_OK &&
                        v.vt == VT_BOOL && v.boolVal != VARIANT_FALSE;
  if (variantClearFn clear = variantClear()) clear(&v);
  Window focus = 0;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (password && GetGUIThreadInfo(GetWindowThreadProcessId(GetForegroundWindow(), nullptr), &info))
    focus = reinterpret_cast<Window>(info.hwndFocus);
  uiaPasswordFocus().store(focus, std::memory_order_relaxed);
}

}  // namespace

std::atomic<Window>& uiaPasswordFocus() {
  static std::atomic<Window> focus{0};
  return focus;
}

caretVerdict caretFontKind(void* automation) {
  held element, pattern, ranges, range, copy;
  if (comCall(automation, kGetFocusedElement, element.out()) != S_OK || !element.p)
    return caretVerdict::kUnknown;
  publishPassword(element.p);
  if (comCall(element.p, kGetCurrentPatternAs, kTextPatternId, &kIidTextPattern, pattern.out()) != S_OK ||
      !pattern.p)
    return caretVerdict::kUnknown;
  if (comCall(pattern.p, kGetSelection, ranges.out()) != S_OK || !ranges.p) return caretVerdict::kUnknown;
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
  comCall(copy.p, kMoveEndpointByUnit, kEndpointStart, kUnitCharacter, -1, &moved);
  if (hasName(copy.p)) return caretVerdict::kUnicode;
  comCall(copy.p, kExpandToEnclosingUnit, kUnitLine);
  return lineVerdict(rangeText(copy.p));
}

void watchCaret() {
  static const coInitializeExFn coInit = bind<coInitializeExFn>(L"ole32.dll", "CoInitializeEx");
  static const coUninitializeFn coUninit = bind<coUninitializeFn>(L"ole32.dll", "CoUninitialize");
  static const coCreateInstanceFn coCreate = bind<coCreateInstanceFn>(L"ole32.dll", "CoCreateInstance");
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
  runCaretWatcher(caretChecks, det->sys, [automation] { return caretFontKind(automation); });
  comRelease(automation);
  coUninit();
}

}  // namespace typing
