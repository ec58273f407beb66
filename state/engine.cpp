/*
 * Keeps the chosen engine as one atomic index into catalog::engineNames, so readers need no lock.
 * Names are normalised before the lookup, and currentEngine supplies the default when nothing is
 * stored.
 */
#include "state/engine.h"

#include <atomic>

#include "base/catalog.h"

namespace app {
namespace {

// 0 = never set, else 1 + its index in engineNames.
std::atomic<int> gEngine{0};

}  // namespace

bool storeEngine(std::string_view value) {
  std::string_view name = catalog::normalizeEngine(value);
  if (name.empty()) return false;
  for (std::size_t i = 0; i < catalog::engineNames.size(); ++i)
    if (catalog::engineNames[i].value == name) gEngine.store(int(i) + 1, std::memory_order_release);
  return true;
}

void clearEngine() { gEngine.store(0, std::memory_order_release); }

std::string_view storedEngine() {
  int e = gEngine.load(std::memory_order_acquire);
  // The offset of one leaves 0 free for "never set": a stored 1 reads engineNames[0].
  return e == 0 ? std::string_view{} : catalog::engineNames[std::size_t(e - 1)].value;
}

std::string_view currentEngine() {
  std::string_view e = storedEngine();
  return e.empty() ? std::string_view("classic") : e;
}

}  // namespace app
