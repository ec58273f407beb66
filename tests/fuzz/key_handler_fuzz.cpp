// Arbitrary bytes as a session at the keyboard: each pair of bytes is one key-down, key-up,
// click, window or focus change, typing-state, engine or verdict change, or text from the voice
// page, run through the key handler on the fake desktop and through the model beside it. After
// every action the application must show what the model says and every key-up must go where its
// key-down went; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "state/state.h"
#include "engines/engines.h"
#include "tests/unit/fake_desktop.h"
#include "state/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = engines::initLayouts().empty();
  if (!ready) std::abort();
  app::clearEngine();
  app::autoOldKn.exchange(0);
  app::autoOldDev.exchange(0);
  fake::rig r;
  fake::modelWindows(r);
  fake::model m(r);
  if (!m.stateChange(true, "kn", "auto").empty()) std::abort();
  for (std::size_t i = 0; i + 1 < size; i += 2)
    if (!fake::drive(m, data[i], data[i + 1]).empty()) std::abort();
  return 0;
}
