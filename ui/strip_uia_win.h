#pragma once
// The candidate strip's UI Automation caret (strip_uia_win.cpp): the COM calls, and the worker
// thread that makes them away from the tray thread and the keyboard hook.
#include <cstdint>
#include <optional>

#include "ui/strip.h"

namespace ui {

// The caret's screen rectangle for the element with the keyboard focus, asked of an IUIAutomation
// object: TextPattern2's caret range, else the start of the TextPattern's selection; a range
// without rectangles (many providers give none for an empty range) is grown to the character
// after it, and the bottom edge of the element's own rectangle is the last resort. None when all
// of them fail.
std::optional<stripRect> uiaCaretRect(void* automation);

// Through IUIAutomation2, when the object has it: connection and transaction timeouts of `ms`, so
// that a provider that hangs holds the worker no longer than that. false when it has not.
bool uiaShortTimeouts(void* automation, unsigned ms);

// Any thread, never waits: the worker (started on the first question) finds the caret for the
// newest question and posts WM_APP_STRIP_CARET with a caretAnswer to `replyTo`.
void askCaret(caretAsk a, std::uintptr_t replyTo);

}  // namespace ui
