// The key handler's work per key press (key-down and key-up through handleKey, the engine run
// over the whole word, the legacy conversion, building the events and handing them to the fake
// desktop), for words of 1 to 30 keys in every engine. Each press is timed on its own; the
// counters give the median and the 99.9th percentile per key in microseconds. A second case runs
// mobile typing with the candidate strip on: its links post each word to the strip's queue as
// the program's do (the ranking and the window are the tray thread's, outside the hook).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/unit/fake_desktop.h"
#include "state/engine.h"
#include "ui/strip.h"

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

void BM_HandleKeyWithStrip(benchmark::State& state) {
  static const bool ready = engines::initLayouts().empty();
  if (!ready) {
    state.SkipWithError("layouts did not load");
    return;
  }
  const char* lang = state.range(0) == 0 ? "hi" : "kn";
  const std::size_t length = std::size_t(state.range(1));
  app::storeEngine("mobile");
  fake::rig r;
  r.desk.focus[1] = 10;
  r.desk.titles[1] = "Untitled - Notes";
  // The program's links: a request into the queue, a message only when the queue was empty, and
  // the board read for digits and Esc.
  ui::stripQueue queue;
  typing::stripBoard board;
  std::size_t messages = 0;
  typing::keyLinks links = r.links();
  links.stripShow = [&](typing::stripWord w) {
    if (queue.post({true, std::move(w)})) ++messages;
  };
  links.stripHide = [&] {
    if (queue.post({false, {}})) ++messages;
  };
  links.stripShowing = [&](std::uint64_t w) { return board.showing(w); };
  typing::keyHandler kh(r.desk, std::move(links));
  typing::hookSetKeys(kh, true, lang, "unicode");
  std::vector<double> micros;
  micros.reserve(1 << 20);
  auto press = [&](int v) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(typing::handleKey(kh, std::uint32_t(v), typing::kWmKeyDown));
    benchmark::DoNotOptimize(typing::handleKey(kh, std::uint32_t(v), typing::kWmKeyUp));
    const auto t1 = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    // The tray thread takes each request soon after it is posted.
    benchmark::DoNotOptimize(queue.take());
  };
  for (auto _ : state) {
    for (std::size_t i = 0; i < length; ++i) press(letters[i] - 32);
    press(typing::vk::kSpace);
    r.desk.setText("");
    r.desk.batches.clear();
  }
  state.SetLabel(std::string("mobile ") + lang + " unicode, strip on");
  state.counters["keys"] = double(micros.size());
  state.counters["messages"] = double(messages);
  state.counters["median_us"] = percentile(micros, 0.5);
  state.counters["p999_us"] = percentile(micros, 0.999);
  app::clearEngine();
}

BENCHMARK(BM_HandleKeyWithStrip)->ArgsProduct({{0, 1}, {1, 5, 10, 20, 30}})->MinTime(0.2);

}  // namespace
