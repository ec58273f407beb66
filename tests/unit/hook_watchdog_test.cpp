#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "typing/hook.h"

namespace {

using typing::hookAction;

// One watchdog step: times relative to the scenario's start, and what the step must answer.
struct step {
  std::uint32_t now, lastInput, lastHook;
  hookAction want;
};

struct scenario {
  const char* name;
  std::vector<step> steps;
};

constexpr std::uint32_t settle = typing::kHookSettleMs, wait = typing::kHookProbeWaitMs,
                        every = typing::kHookProbeEveryMs;
constexpr auto none = hookAction::kNone, probe = hookAction::kProbe, reinstall = hookAction::kReinstall;

// clang-format off
const std::vector<scenario> scenarios = {
    {"hook sees every key: never probes",
     {{1000, 900, 905, none}, {5000, 4000, 4001, none}, {20000, 4000, 4001, none}}},
    {"the hook's own tick may trail the input time only while it is fresh",
     {{1000, 1000, 990, none}, {1000 + settle - 1, 1000, 990, none}}},
    {"missed input, answered probe: the hook is alive, and a moving mouse probes at most every few seconds",
     {{1000, 1000, 500, none},
      {1000 + settle, 1000, 500, probe},
      {1000 + settle + 50, 1000 + settle, 1000 + settle + 2, none},  // the probe reached the hook
      {3000, 2900, 1000 + settle + 2, none},                        // mouse input, too soon to ask again
      {1000 + settle + every - 1, 2900, 1000 + settle + 2, none},
      {1000 + settle + every, 2900, 1000 + settle + 2, probe}}},
    {"missed input, unanswered probe: reinstall, then a fresh miss probes at once",
     {{2000, 1500, 1000, probe},
      {2000 + wait - 1, 2000, 1000, none},
      {2000 + wait, 2000, 1000, reinstall},
      {2000 + wait + 1 + settle, 2000 + wait + 1, 2000 + wait, probe}}},
    {"a probe answered late, just before the deadline, still counts",
     {{2000, 1500, 1000, probe}, {2000 + wait - 1, 2000, 2000, none}, {2000 + wait + 10, 2000, 2000, none}}},
    {"a probe that could not be sent expects no answer and is not repeated at once",
     {{2000, 1500, 1000, probe /* then hookProbeFailed */},
      {2000 + wait, 1500, 1000, none},
      {2000 + every - 1, 1500, 1000, none},
      {2000 + every, 1500, 1000, probe}}},
    {"input stamped after the watchdog read the clock is fresh, not ancient",
     {{1000, 1003, 500, none}}},
};
// clang-format on

// Runs a scenario with every time shifted by base, as the 32-bit tick counter would show it.
void run(const scenario& sc, std::uint32_t base) {
  typing::hookWatch st;
  for (std::size_t i = 0; i < sc.steps.size(); ++i) {
    const step& s = sc.steps[i];
    const hookAction got = typing::hookWatchStep(st, base + s.now, base + s.lastInput, base + s.lastHook);
    EXPECT_EQ(got, s.want) << sc.name << ", step " << i << ", base " << base;
    if (got == probe && std::string(sc.name).find("could not be sent") != std::string::npos)
      typing::hookProbeFailed(st);
  }
}

TEST(HookWatchdog, Scenarios) {
  for (const scenario& sc : scenarios) run(sc, 0);
}

// GetTickCount wraps after 49.7 days; a watchdog that compares ticks directly would then see
// every input as seen (or missed) for ever.
TEST(HookWatchdog, ScenariosAcrossTheTickWrap) {
  for (std::uint32_t base : {0xFFFFFFFFu - 1500u, 0xFFFFFFFFu - 2100u, 0xFFFFFFFFu - 6000u})
    for (const scenario& sc : scenarios) run(sc, base);
}

}  // namespace
