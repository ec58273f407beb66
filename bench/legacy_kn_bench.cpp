// Both Kannada legacy converters over a text of real words (a few hundred KB, words joined by
// spaces, a line feed after every tenth), in MB/s of input.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "legacy/kannada.h"

namespace {

// Empty when the word list is missing.
const std::string& wordText() {
  static const std::string text = [] {
    std::ifstream in(std::filesystem::path(QOLU_WORDLISTS_DIR) / "kn.txt");
    std::string out, line;
    for (std::size_t n = 0; out.size() < 400'000 && std::getline(in, line);) {
      if (line.empty()) continue;
      out += line;
      out += ++n % 10 == 0 ? '\n' : ' ';
    }
    return out;
  }();
  return text;
}

void convert(benchmark::State& state, std::string (*f)(std::string_view), bool legacyInput) {
  if (wordText().empty()) {
    state.SkipWithError(QOLU_WORDLISTS_DIR "/kn.txt is missing: run scripts/wordlists.sh");
    return;
  }
  const std::string input = legacyInput ? legacy::ToLegacyKn(wordText()) : wordText();
  for (auto _ : state) {
    std::string out = f(input);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
  state.counters["input_bytes"] = double(input.size());
}

void BM_ToLegacyKn(benchmark::State& state) { convert(state, legacy::ToLegacyKn, false); }
void BM_FromLegacyKn(benchmark::State& state) { convert(state, legacy::FromLegacyKn, true); }
BENCHMARK(BM_ToLegacyKn);
BENCHMARK(BM_FromLegacyKn);

}  // namespace
