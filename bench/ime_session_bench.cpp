// The Linux input method's own work per key: ime::session::key for the press and its release
// (the engine run over the whole word and, in mobile typing, the ranking of the eight candidates
// the lookup table shows after every key), for words of 1 to 30 keys. The counters give the
// median and the 99.9th percentile per key in microseconds, as BM_HandleKey does for the Windows
// key handler in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engines/engines.h"
#include "ime/session.h"
#include "mobile/mobile.h"

namespace {

struct imeCase {
  const char* method;
  const char* lang;
};
// clang-format off
constexpr imeCase kCases[] = {
    {"classic", "kn"}, {"phonetic", "kn"}, {"phonetic", "ta"}, {"classic", "ru"}, {"mobile", "hi"},
    {"mobile", "kn"},
};
// clang-format on

constexpr std::string_view kLetters = "namaskaragalannuhelalubayasuttenenimagesubhavagali";

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

void BM_ImeSessionKey(benchmark::State& state) {
  static const bool ready = engines::initLayouts().empty();
  if (!ready) {
    state.SkipWithError("layouts did not load");
    return;
  }
  const imeCase& c = kCases[state.range(0)];
  const std::size_t length = std::size_t(state.range(1));
  // The dictionary's index is built before timing, as the engine starts its build when created.
  ime::mobileLinks links;
  links.index = [](std::string_view lang) { return mobile::mobileIndexNow(lang); };
  if (!mobile::dictName(c.lang).empty() && !mobile::mobileIndexNow(c.lang)) {
    state.SkipWithError("no dictionary index");
    return;
  }
  ime::session s(links);
  s.setLanguage(c.lang);
  s.setMethod(c.method);
  std::vector<double> micros;
  micros.reserve(1 << 20);
  auto press = [&](std::uint32_t sym) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s.key(sym, 0));
    benchmark::DoNotOptimize(s.key(sym, ime::modBit::kRelease));
    const auto t1 = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  };
  for (auto _ : state) {
    for (std::size_t i = 0; i < length; ++i) press(std::uint32_t(kLetters[i]));
    press(' ');
  }
  state.SetLabel(std::string(c.method) + " " + c.lang);
  state.counters["keys"] = double(micros.size());
  state.counters["median_us"] = percentile(micros, 0.5);
  state.counters["p999_us"] = percentile(micros, 0.999);
}

void args(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < int(std::size(kCases)); ++c)
    for (int n : {1, 5, 10, 20, 30}) b->Args({c, n});
}

BENCHMARK(BM_ImeSessionKey)->Apply(args)->MinTime(0.2);

}  // namespace
