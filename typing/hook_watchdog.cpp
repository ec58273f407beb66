// The hook watchdog's decision; see hook.h.
#include "typing/hook.h"

namespace typing {
namespace {

// a came after b on the wrapping counter.
bool later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

hookAction hookWatchStep(hookWatch& st, std::uint32_t now, std::uint32_t lastInput, std::uint32_t lastHook) {
  if (st.probing) {
    if (!later(st.probeAt, lastHook)) {  // the hook saw the probe, or something after it
      st.probing = false;
      return hookAction::kNone;
    }
    if (now - st.probeAt < kHookProbeWaitMs) return hookAction::kNone;
    st = hookWatch{};
    return hookAction::kReinstall;
  }
  if (!later(lastInput, lastHook)) return hookAction::kNone;  // the hook has seen the newest input
  if (later(lastInput, now) || now - lastInput < kHookSettleMs) return hookAction::kNone;
  if (st.probedBefore && now - st.lastProbeAt < kHookProbeEveryMs) return hookAction::kNone;
  st.probing = true;
  st.probeAt = now;
  st.probedBefore = true;
  st.lastProbeAt = now;
  return hookAction::kProbe;
}

void hookProbeFailed(hookWatch& st) { st.probing = false; }

}  // namespace typing
