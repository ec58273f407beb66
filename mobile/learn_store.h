#pragma once
// The learnt words of mobile typing and their file in the data folder. Learning a word only queues
// it (safe from the keyboard hook: a short lock, no allocation, never a wait); the store's own
// thread applies the queue, publishes each changed language's snapshot and writes the file about
// a second after the last change. Ranking reads the snapshots without locks.
//
// The file, "learnt-words.tsv", is UTF-8 text: the header line below, then one line a learnt
// pair: lang TAB keys as typed, in lower case TAB word TAB count TAB last-used day (days since
// 1970-01-01, UTC).
// Nothing in it is ever logged or sent anywhere.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/files.h"
#include "mobile/learn.h"

namespace mobile {

inline constexpr std::string_view kLearntFileName = "learnt-words.tsv";
inline constexpr std::string_view kLearntHeader = "qolu-learnt-words\t1";
// The bounds of what is kept: (keys, word) pairs over all languages, and the file's bytes.
inline constexpr std::size_t kLearntMaxPairs = 20000;
inline constexpr std::size_t kLearntMaxBytes = 1 << 20;
// The longest keys and word one learning takes, in UTF-8 bytes.
inline constexpr std::size_t kLearnMaxKeys = 64;
inline constexpr std::size_t kLearnMaxWord = 128;

// The stable texts of the store's errors (the last one is kept; see learntStore::lastError).
std::string learntUnreadableText(std::string_view keptName);
inline constexpr std::string_view kLearntNotSaved =
    "The words you typed could not be saved: the file of learnt words could not be written. "
    "The file keeps what it had before.";
inline constexpr std::string_view kLearntNotForgotten =
    "The words you typed could not be forgotten: the file of learnt words could not be emptied.";

struct learntOptions {
  std::filesystem::path file;        // empty: nothing is read or written (memory only)
  disk::Files* files = nullptr;      // none: the system's
  std::function<std::time_t()> now;  // none: the clock
  std::size_t maxPairs = kLearntMaxPairs;
  std::size_t maxBytes = kLearntMaxBytes;
  bool background = true;                 // false: no thread; the owner calls settle() and save()
  bool readOnly = false;                  // never writes, and leaves a damaged file where it is
  std::chrono::milliseconds delay{1000};  // from the last change to the write
  // Told (on the store's thread) when a write fails, once until a write succeeds again.
  std::function<void(std::string_view)> onError;
};

// Why a word cannot be learnt ("" when it can): the language is not one of mobile typing's, the
// keys or the word are empty, too long, not UTF-8 or hold a control character or a space.
std::string learnRefusal(std::string_view lang, std::string_view keys, std::string_view word);

class learntStore {
 public:
  // Reads the file (a missing file is an empty store); a damaged one is renamed aside as
  // "<name>.bad-<UTC time>", learning starts afresh and lastError() says so.
  explicit learntStore(learntOptions options);
  // Stops the thread after applying the queue and writing what was not written yet.
  ~learntStore();
  learntStore(const learntStore&) = delete;
  learntStore& operator=(const learntStore&) = delete;

  // Queues one kept word for its typed keys; false when refused (learnRefusal) or the queue is
  // full. Never waits for the thread, never allocates.
  bool learn(std::string_view lang, std::string_view keys, std::string_view word);
  bool learn(std::string_view lang, std::u32string_view keys, std::string_view word);
  // Applies the queue now and publishes the changed languages (the thread does this by itself).
  void settle();
  // Writes the file if anything changed since the last write; false when the write failed (the
  // old file is then whole, and lastError() says so).
  bool save();
  // Empties the store and its file; false when the file could not be emptied.
  bool forget();

  // The language's snapshot, never null; lock-free.
  learntPtr learntFor(std::string_view lang) const;
  // The last error's text, "" when none since the store opened or the last success.
  std::string lastError() const;
  // How many (keys, word) pairs the store holds.
  std::size_t pairs() const;

  struct impl;

 private:
  std::unique_ptr<impl> p_;
};

// The program's store: memory only until openMainLearnt. setMainLearnt is for start-up and tests.
std::shared_ptr<learntStore> mainLearnt();
void setMainLearnt(std::shared_ptr<learntStore> store);
// Opens dataDir's learnt-words file as the program's store; the store's error text ("" when the
// file was read or absent), for a notice.
// onError hears of later failed writes.
std::string openMainLearnt(const std::filesystem::path& dataDir,
                           std::function<void(std::string_view)> onError = {});
// At exit: applies the program's queue and writes its file now; false when the write failed.
bool flushMainLearnt();
// The program's snapshot of a language, for ranking.
learntPtr learntFor(std::string_view lang);

}  // namespace mobile
