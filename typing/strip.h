#pragma once
// The candidate strip's meeting point with the key handler. The key handler never ranks words
// inside the keyboard hook: it hands each changed word of mobile typing to the strip (a posted
// request), and the strip's own thread finds the candidates, publishes them here and shows them
// near the caret. A digit or Esc then reads what is published for the word being typed.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "typing/desktop.h"

namespace typing {

// One word for the strip. Each word the key handler starts gets the next number; a word that
// changes keeps its number.
struct stripWord {
  std::uint64_t word = 0;
  std::u32string keys;  // the Latin keys typed so far
  std::string lang;
  std::string shown;  // the engine's text, as the application shows it
  Window window = 0;  // the window in front when the key came
};

// What the strip shows, shared between its thread and the key handler; taken alone.
struct stripBoard {
  std::mutex stripLock;
  std::uint64_t word = 0;          // the word whose candidates are on screen; 0 when hidden
  std::vector<std::string> cands;  // Unicode, best first, at most 8

  // The candidates on screen for that word; empty when the strip shows none for it.
  std::vector<std::string> showing(std::uint64_t w) {
    std::lock_guard<std::mutex> lock(stripLock);
    return w != 0 && w == word ? cands : std::vector<std::string>{};
  }
  void publish(std::uint64_t w, std::vector<std::string> c) {
    std::lock_guard<std::mutex> lock(stripLock);
    word = w;
    cands = std::move(c);
  }
  void clear() { publish(0, {}); }
};

}  // namespace typing
