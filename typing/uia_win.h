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
