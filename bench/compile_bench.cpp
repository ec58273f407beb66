// compile() per word, for every word list under tests/data/words: "<lang>-<engine>.txt" for the
// Indic languages, "<lang>.txt" for the alphabets and accent languages (one fixed engine). Each
// line is "keys<TAB>expected text"; only the keys are compiled here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "engines/engines.h"

namespace {

std::vector<std::u32string> readWords(const std::filesystem::path& p) {
  std::vector<std::u32string> words;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    line.erase(std::min(line.find('\t'), line.size()));
    if (!line.empty()) words.push_back(text::fromUtf8(line));
  }
  return words;
}

void compileWords(benchmark::State& state, std::string lang, std::string engine,
                  std::vector<std::u32string> words) {
  std::size_t n = 0;
  for (auto _ : state) {
    for (const auto& w : words) {
      std::string out = engines::compile(w, lang, engine);
      benchmark::DoNotOptimize(out);
    }
    n += words.size();
  }
  state.counters["words"] = double(words.size());
  // Seconds per word; the report prints it with an SI prefix ("152n" is 152 ns).
  state.counters["per_word"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(QOLU_WORDS_DIR))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string stem = f.stem().string();
    std::size_t dash = stem.find('-');
    std::string lang = stem.substr(0, dash);
    std::string engine = dash == std::string::npos ? "classic" : stem.substr(dash + 1);
    benchmark::RegisterBenchmark(("compile/" + stem).c_str(), compileWords, lang, engine, readWords(f));
  }
  return true;
}();

}  // namespace
