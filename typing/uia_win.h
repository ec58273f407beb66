#pragma once
// UI Automation through interface-table slots: mingw-w64 declares none of its interfaces, so each
// call names its slot (IUnknown's three come first in every table).
#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "typing/output_form.h"

namespace typing {

// Calls slot `slot` of the object's interface table with the object first, then `args`, which
// must have exactly the parameter types of the method (enums as int, out parameters as
// pointers). A null object gives E_POINTER.
template <typename... Args>
HRESULT comCall(void* object, int slot, Args... args) {
  if (!object) return E_POINTER;
  using method = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<method>(table[slot])(object, args...);
}

// IUnknown::Release, when the object is not null.
void comRelease(void* object);

// Releases what it holds on every way out of a sequence of calls.
struct held {
  void* p = nullptr;
  held() = default;
  held(const held&) = delete;
  held& operator=(const held&) = delete;
  ~held() { comRelease(p); }
  void** out() { return &p; }
};

// A function of a system library, looked up once by its caller; null when it is not there.
template <typename Fn>
Fn bindSystem(const wchar_t* dll, const char* name) {
  HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// What both the caret watcher and the strip's caret ask of UI Automation.
namespace uia {
constexpr int kTextPatternId = 10014;
constexpr int kEndpointStart = 0, kEndpointEnd = 1;
constexpr int kUnitCharacter = 0;
constexpr GUID kIidTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
constexpr GUID kClsidAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr GUID kIidAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
}  // namespace uia

// IUIAutomationTextRange::GetAttributeValue as text: (the string, true) when the value is a
// string; ("", false) for any other value (mixed, unsupported) or a failing call.
std::pair<std::string, bool> attrString(void* textRange, int attributeId);

// IUIAutomationTextRange::GetText of at most 200 characters; "" when it fails.
std::string rangeText(void* textRange);

// The verdict for the focused element's caret, asked of an IUIAutomation object.
caretVerdict caretFontKind(void* automation);

// The focused control UI Automation last found to be a password field (its IsPassword property),
// 0 when the last look found none. The caret watcher publishes it; the key handler reads it.
std::atomic<Window>& uiaPasswordFocus();

// UTF-16 from Win32 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8Of(const wchar_t* s, std::size_t n);

}  // namespace typing
