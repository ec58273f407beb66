// The Devanagari legacy converters over a realistic text: dictionary words joined with spaces,
// a line feed after every tenth word, a few hundred KB. Rates are MB/s of input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "legacy/devanagari.h"

namespace {

// Times three calls on the same word text: conversion to the legacy form, conversion back, and the
// guess whether a text is legacy. Each benchmark gets its text from realText, which reads a list
// once per process and keeps the result, and skips itself when that text is empty. The second and
// third run on what ToLegacyDev made of the text, so their input depends on that converter.
constexpr std::size_t kTextBytes = 400 * 1024;

// Empty when the list is missing.
const std::string& realText(const std::string& file) {
  // Map nodes don't move, so references returned earlier stay valid when another file is added.
  static std::map<std::string, std::string> cache;
  auto [it, fresh] = cache.try_emplace(file);
  // A missing list is cached too, as an empty string, and is not looked for again.
  if (!fresh) return it->second;
  std::ifstream in(std::filesystem::path(QOLU_WORDLISTS_DIR) / file);
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w);)
    if (!w.empty()) words.push_back(w);
  std::string& text = it->second;
  // A prime stride spreads the sample over the whole alphabetical list.
  for (std::size_t k = 0; !words.empty() && text.size() < kTextBytes; ++k) {
    // With 10000 words the picks are 0, 7919, 5838 and so on; no word repeats before all are used,
    // unless the count is a multiple of 7919.
    text += words[(k * 7919) % words.size()];
    text += k % 10 == 9 ? '\n' : ' ';
  }
  return text;
}

void DevToLegacy(benchmark::State& state, std::string file) {
  const std::string& text = realText(file);
  if (text.empty()) {
    state.SkipWithError(("no " + file + " under " QOLU_WORDLISTS_DIR ": run scripts/wordlists.sh").c_str());
    return;
  }
  for (auto _ : state) {
    std::string out = legacy::ToLegacyDev(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void DevFromLegacy(benchmark::State& state, std::string file) {
  const std::string& text = realText(file);
  if (text.empty()) {
    state.SkipWithError(("no " + file + " under " QOLU_WORDLISTS_DIR ": run scripts/wordlists.sh").c_str());
    return;
  }
  // Converted once, outside the timed loop; the rate below counts these legacy bytes, not the
  // UTF-8 ones.
  const std::string legacyText = legacy::ToLegacyDev(text);
  for (auto _ : state) {
    std::string out = legacy::FromLegacyDev(legacyText);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(legacyText.size()));
}

void DevGuess(benchmark::State& state, std::string file) {
  const std::string& text = realText(file);
  if (text.empty()) {
    state.SkipWithError(("no " + file + " under " QOLU_WORDLISTS_DIR ": run scripts/wordlists.sh").c_str());
    return;
  }
  const std::string legacyText = legacy::ToLegacyDev(text);
  for (auto _ : state) benchmark::DoNotOptimize(legacy::LooksLikeLegacyDev(legacyText));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(legacyText.size()));
}

BENCHMARK_CAPTURE(DevToLegacy, hi, std::string("hi.txt"));
BENCHMARK_CAPTURE(DevToLegacy, mr, std::string("mr.txt"));
BENCHMARK_CAPTURE(DevFromLegacy, hi, std::string("hi.txt"));
BENCHMARK_CAPTURE(DevFromLegacy, mr, std::string("mr.txt"));
BENCHMARK_CAPTURE(DevGuess, mr, std::string("mr.txt"));

}  // namespace
