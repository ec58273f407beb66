// The key handler's work per key press (key-down and key-up through handleKey, the engine run
// over the whole word, the legacy conversion, building the events and handing them to the fake
// desktop), for words of 1 to 30 keys in every engine. Each press is timed on its own; the
// counters give the median and the 99.9th percentile per key in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/unit/fake_desktop.h"
#include "state/engine.h"

namespace {

struct engineCase {
  const char* engine;
  const char* lang;
  const char* mode;
};
// Classic table, phonetic, Tamil, transliteration, accents, mobile (with the word-end
// replacement), and the classic table with the legacy conversion on every key.
// clang-format off
constexpr engineCase cases[] = {
    {"classic", "kn", "unicode"}, {"phonetic", "kn", "unicode"}, {"phonetic", "ta", "unicode"},
    {"phonetic", "ru", "unicode"}, {"phonetic", "fr", "unicode"}, {"mobile", "hi", "unicode"},
    {"classic", "kn", "legacy"},
};
// clang-format on

// Long enough for a 30-key word; the letters of a run-on Kannada sentence.
constexpr std::string_view letters = "namaskaragalannuhelalubayasuttenenimagesubhavagali";

void keyPress(fake::rig& r, int v, std::vector<double>& micros) {
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(typing::handleKey(r.kh, std::uint32_t(v), typing::kWmKeyDown));
  benchmark::DoNotOptimize(typing::handleKey(r.kh, std::uint32_t(v), typing::kWmKeyUp));
  const auto t1 = std::chrono::steady_clock::now();
  micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

void BM_HandleKey(benchmark::State& state) {
  static const bool ready = engines::initLayouts().empty();
  if (!ready) {
    state.SkipWithError("layouts did not load");
    return;
  }
  const engineCase& c = cases[state.range(0)];
  const std::size_t length = std::size_t(state.range(1));
  app::storeEngine(c.engine);
  fake::rig r;
  r.desk.focus[1] = 10;
  r.desk.titles[1] = "Untitled - Notes";
  r.set(true, c.lang, c.mode);
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    for (std::size_t i = 0; i < length; ++i) keyPress(r, letters[i] - 32, micros);
    keyPress(r, typing::vk::kSpace, micros);  // ends the word (and replaces it in mobile typing)
    r.desk.setText("");
    r.desk.batches.clear();
  }
  state.SetLabel(std::string(c.engine) + " " + c.lang + " " + c.mode);
  state.counters["keys"] = double(micros.size());
  state.counters["median_us"] = percentile(micros, 0.5);
  state.counters["p999_us"] = percentile(micros, 0.999);
  app::clearEngine();
}

void args(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < int(std::size(cases)); ++c)
    for (int n : {1, 5, 10, 20, 30}) b->Args({c, n});
}

BENCHMARK(BM_HandleKey)->Apply(args)->MinTime(0.2);

}  // namespace
