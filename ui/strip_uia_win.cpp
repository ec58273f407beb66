// The candidate strip's UI Automation caret: the calls through interface-table slots, and the
// worker thread that makes them, so that a slow provider never holds the tray thread or the hook.
#include "ui/strip_uia_win.h"

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "typing/uia_win.h"

namespace ui {
namespace {

using typing::comCall;
using typing::comRelease;

// Interface-table slots, counted from IUnknown's QueryInterface (0).
enum : int {
  kQueryInterface = 0,
  kGetFocusedElement = 8,      // IUIAutomation
  kPutConnectionTimeout = 61,  // IUIAutomation2
  kPutTransactionTimeout = 63,
  kGetCurrentPatternAs = 14,  // IUIAutomationElement
  kCurrentBoundingRectangle = 43,
  kGetSelection = 5,    // IUIAutomationTextPattern
  kGetCaretRange = 10,  // IUIAutomationTextPattern2
  kArrayLength = 3,     // IUIAutomationTextRangeArray
  kArrayElement = 4,
  kExpandToEnclosingUnit = 6,  // IUIAutomationTextRange
  kGetBoundingRectangles = 10,
  kMoveEndpointByRange = 15,
};
using namespace typing::uia;
using typing::held;
constexpr int kTextPattern2Id = 10024;
constexpr GUID kIidTextPattern2 = {
    0x506a921a, 0xfcc9, 0x409f, {0xb2, 0x3b, 0x37, 0xeb, 0x74, 0x10, 0x68, 0x72}};
constexpr GUID kIidAutomation2 = {
    0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
// CUIAutomation8 (Windows 8 on, with IUIAutomation2), else CUIAutomation.
constexpr GUID kClsidAutomation8 = {
    0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
// A provider that answers later than this is given up on; the strip stays where it is.
constexpr unsigned kTimeoutMs = 500;

struct safeArrayApi {
  using boundFn = HRESULT(WINAPI*)(SAFEARRAY*, UINT, LONG*);
  using accessFn = HRESULT(WINAPI*)(SAFEARRAY*, void**);
  using unaccessFn = HRESULT(WINAPI*)(SAFEARRAY*);
  using destroyFn = HRESULT(WINAPI*)(SAFEARRAY*);
  boundFn lower = typing::bindSystem<boundFn>(L"oleaut32.dll", "SafeArrayGetLBound");
  boundFn upper = typing::bindSystem<boundFn>(L"oleaut32.dll", "SafeArrayGetUBound");
  accessFn access = typing::bindSystem<accessFn>(L"oleaut32.dll", "SafeArrayAccessData");
  unaccessFn unaccess = typing::bindSystem<unaccessFn>(L"oleaut32.dll", "SafeArrayUnaccessData");
  destroyFn destroy = typing::bindSystem<destroyFn>(L"oleaut32.dll", "SafeArrayDestroy");
  bool ok() const { return lower && upper && access && unaccess && destroy; }
};

const safeArrayApi& safeArrays() {
  static const safeArrayApi api;
  return api;
}

// The first of a range's rectangles (left, top, width and height as doubles, four a rectangle),
// when it has height. The array is destroyed on every way out.
std::optional<stripRect> firstRect(void* range) {
  SAFEARRAY* rects = nullptr;
  if (comCall(range, kGetBoundingRectangles, &rects) != S_OK || !rects) return std::nullopt;
  const safeArrayApi& api = safeArrays();
  std::optional<stripRect> out;
  LONG lo = 0, hi = -1;
  double* v = nullptr;
  if (api.ok() && rects->cDims == 1 && rects->cbElements == sizeof(double) &&
      api.lower(rects, 1, &lo) == S_OK && api.upper(rects, 1, &hi) == S_OK && hi - lo + 1 >= 4 &&
      api.access(rects, reinterpret_cast<void**>(&v)) == S_OK) {
    const double left = v[0], top = v[1], width = v[2], height = v[3];
    api.unaccess(rects);
    if (std::isfinite(left) && std::isfinite(top) && std::isfinite(width) && std::isfinite(height) &&
        height >= 1 && width >= 0) {
      const int l = int(std::lround(left)), t = int(std::lround(top));
      out = stripRect{l, t, l + int(std::lround(width)), t + int(std::lround(height))};
    }
  }
  if (api.destroy) api.destroy(rects);
  return out;
}

// The caret range: TextPattern2's, else the selection's first range shrunk to its start.
bool caretRange(void* element, held& range) {
  held pattern2;
  if (comCall(element, kGetCurrentPatternAs, kTextPattern2Id, &kIidTextPattern2, pattern2.out()) == S_OK &&
      pattern2.p) {
    BOOL active = FALSE;
    if (comCall(pattern2.p, kGetCaretRange, &active, range.out()) == S_OK && range.p) return true;
    comRelease(std::exchange(range.p, nullptr));
  }
  held pattern, ranges;
  if (comCall(element, kGetCurrentPatternAs, kTextPatternId, &kIidTextPattern, pattern.out()) != S_OK ||
      !pattern.p || comCall(pattern.p, kGetSelection, ranges.out()) != S_OK || !ranges.p)
    return false;
  int count = 0;
  if (comCall(ranges.p, kArrayLength, &count) != S_OK || count <= 0) return false;
  if (comCall(ranges.p, kArrayElement, 0, range.out()) != S_OK || !range.p) {
    comRelease(std::exchange(range.p, nullptr));
    return false;
  }
  comCall(range.p, kMoveEndpointByRange, kEndpointEnd, range.p, kEndpointStart);
  return true;
}

caretAsks& questions() {
  static caretAsks asks;
  return asks;
}
std::atomic<HWND> gReplyTo{nullptr};

void work() {
  using coInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
  using coUninitializeFn = void(WINAPI*)();
  using coCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
  const auto coInit = typing::bindSystem<coInitializeExFn>(L"ole32.dll", "CoInitializeEx");
  const auto coUninit = typing::bindSystem<coUninitializeFn>(L"ole32.dll", "CoUninitialize");
  const auto coCreate = typing::bindSystem<coCreateInstanceFn>(L"ole32.dll", "CoCreateInstance");
  // Without UI Automation (Wine has none) the questions are dropped from now on.
  if (!coInit || !coUninit || !coCreate || FAILED(coInit(nullptr, COINIT_MULTITHREADED))) {
    questions().close();
    return;
  }
  void* automation = nullptr;
  if ((FAILED(coCreate(kClsidAutomation8, nullptr, CLSCTX_INPROC_SERVER, kIidAutomation, &automation)) ||
       !automation) &&
      (FAILED(coCreate(kClsidAutomation, nullptr, CLSCTX_INPROC_SERVER, kIidAutomation, &automation)) ||
       !automation)) {
    questions().close();
    coUninit();
    return;
  }
  uiaShortTimeouts(automation, kTimeoutMs);
  while (const std::optional<caretAsk> a = questions().wait()) {
    auto* answer = new caretAnswer{*a, uiaCaretRect(automation)};
    const HWND to = gReplyTo.load();
    if (!to || !PostMessageW(to, WM_APP_STRIP_CARET, 0, reinterpret_cast<LPARAM>(answer))) delete answer;
  }
  comRelease(automation);
  coUninit();
}

}  // namespace

std::optional<stripRect> uiaCaretRect(void* automation) {
  held element, range;
  if (comCall(automation, kGetFocusedElement, element.out()) != S_OK || !element.p) return std::nullopt;
  if (caretRange(element.p, range)) {
    if (std::optional<stripRect> r = firstRect(range.p)) return r;
    // An empty range often has no rectangle: the character after the caret has, and the caret
    // is at its left edge.
    if (comCall(range.p, kExpandToEnclosingUnit, kUnitCharacter) == S_OK) {
      if (std::optional<stripRect> r = firstRect(range.p))
        return stripRect{r->left, r->top, r->left, r->bottom};
    }
  }
  RECT box{};
  if (comCall(element.p, kCurrentBoundingRectangle, &box) != S_OK) return std::nullopt;
  if (box.right <= box.left || box.bottom <= box.top) return std::nullopt;
  // Its bottom edge, as for a focused window: below a text box, and inside a large document
  // rather than above its top.
  return stripRect{box.left, box.bottom - 1, box.left, box.bottom};
}

bool uiaShortTimeouts(void* automation, unsigned ms) {
  held automation2;
  if (comCall(automation, kQueryInterface, &kIidAutomation2, automation2.out()) != S_OK || !automation2.p)
    return false;
  const DWORD timeout = ms;
  const bool connection = comCall(automation2.p, kPutConnectionTimeout, timeout) == S_OK;
  const bool transaction = comCall(automation2.p, kPutTransactionTimeout, timeout) == S_OK;
  return connection && transaction;
}

void askCaret(caretAsk a, std::uintptr_t replyTo) {
  gReplyTo.store(reinterpret_cast<HWND>(replyTo));
  questions().post(a);
  static std::once_flag started;
  std::call_once(started, [] {
    try {
      std::thread(work).detach();
    } catch (const std::system_error&) {
      questions().close();  // no worker: the strip stays near the focused window
    }
  });
}

}  // namespace ui
