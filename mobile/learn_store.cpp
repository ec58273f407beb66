/*
 * Counts how often each word was kept for the keys typed for it, per language, and carries those
 * counts between runs in a tab-separated file. A learnt word is copied into a ring under qLock;
 * settle drains the ring into the maps under dataLock, trims them to the bounds and publishes new
 * snapshots; save encodes the maps and replaces the file. Settle, save and forget hold ioLock
 * throughout and take qLock or dataLock inside it, never both of those together. The worker thread
 * runs settle and save, and the destructor runs both once more after joining it.
 */
#include "mobile/learn_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "mobile/mobile.h"

namespace mobile {
namespace {

// The languages of mobile typing, each with its slot of published snapshots.
constexpr std::array<std::string_view, 11> kLangs = {"kn", "te", "ta", "ml", "hi", "mr",
                                                     "ne", "bn", "gu", "pa", "or"};
constexpr std::size_t kQueueCap = 256;

// The index also picks the language's map in data and its entry in snaps; the order of kLangs
// therefore sets the order of the file's lines and breaks ties in evict.
int langSlot(std::string_view lang) {
  for (std::size_t i = 0; i < kLangs.size(); ++i)
    if (kLangs[i] == lang) return int(i);
  return -1;
}

// Text that can stand in a field of the file: UTF-8 without controls, spaces or tabs.
bool plainField(std::string_view s) {
  if (!text::validUtf8(s)) return false;
  return std::none_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, bytes of 0x80 and above are negative and would pass for controls
    // without the cast.
    const unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

// Must agree with the length std::to_string gives, since lineBytes relies on it: 0 has one digit,
// 1234 has four.
std::size_t digits(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

template <typename T>
bool parseNumber(std::string_view s, T& out) {
  // Ten characters hold the largest uint32, 4294967295; a ten-digit number beyond the type is
  // refused by from_chars. A minus sign gets through for a signed type, so parse checks the day
  // itself.
  if (s.empty() || s.size() > 10) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

struct learnt {
  std::uint32_t count = 0;
  std::int32_t day = 0;  // last used, days since 1970-01-01 (UTC)
};
// (loose keys, word) -> its count and day; ordered, so that the file's lines come in a fixed order
using langPairs = std::map<std::pair<std::string, std::string>, learnt>;

// The exact length of the line encodeLocked writes; change both together, or the byte bound
// drifts. For hi, ghar, a six-byte word, count 12 and day 20000: 2+1+4+1+6+1+2+1+5+1 = 24.
std::size_t lineBytes(const std::pair<std::string, std::string>& k, const learnt& v) {
  return 2 + 1 + k.first.size() + 1 + k.second.size() + 1 + digits(v.count) + 1 +
         digits(std::uint32_t(v.day)) + 1;
}

// Fixed arrays let learn fill an entry without allocating. The one-byte lengths hold because the
// limits, 64 and 128, are below 256.
struct queued {
  std::array<char, 2> lang{};
  std::uint8_t keysLen = 0;
  std::uint8_t wordLen = 0;
  std::array<char, kLearnMaxKeys> keys{};
  std::array<char, kLearnMaxWord> word{};
};

const learntPtr& emptyLearnt() {
  static const learntPtr empty = std::make_shared<const learntLang>();
  return empty;
}

}  // namespace

std::string learntUnreadableText(std::string_view keptName) {
  std::string text = "The file of the words you typed could not be read, so learning starts afresh.";
  if (keptName.empty()) return text + " It will be replaced at the next change.";
  return text + " The old file is kept as " + std::string(keptName) + ".";
}

namespace {

// learnRefusal without a string to make, for the keyboard hook's thread; nullptr when it may.
const char* refusalOf(std::string_view lang, std::string_view keys, std::string_view word) {
  if (langSlot(lang) < 0) return "not a language of mobile typing";
  if (keys.empty()) return "no keys";
  if (keys.size() > kLearnMaxKeys) return "the keys are too long";
  if (!plainField(keys)) return "the keys are not plain text";
  if (word.empty()) return "no word";
  if (word.size() > kLearnMaxWord) return "the word is too long";
  if (!plainField(word)) return "the word is not plain text";
  return nullptr;
}

}  // namespace

std::string learnRefusal(std::string_view lang, std::string_view keys, std::string_view word) {
  const char* why = refusalOf(lang, keys, word);
  return why ? why : "";
}

struct learntStore::impl {
  learntOptions o;
  disk::Files& files;

  // The queue, and the thread's wake-ups.
  std::mutex qLock;
  std::condition_variable wake;
  std::array<queued, kQueueCap> ring{};
  // head is the oldest entry and the next free one is (head + count) % kQueueCap: with head 250
  // and count 10, that is entry 4. Both are guarded by qLock, as are stop, writeDue and writeAt.
  std::size_t head = 0, count = 0;
  bool stop = false;
  bool writeDue = false;
  std::chrono::steady_clock::time_point writeAt{};

  // Disk writes and settling, one at a time, in order: a forget never meets an older write.
  std::mutex ioLock;

  // The counts.
  mutable std::mutex dataLock;
  std::array<langPairs, kLangs.size()> data;
  std::size_t total = 0;  // pairs over all languages
  std::size_t bytes = 0;  // the file's size: the header and every line
  // The maps hold something the file may lack; cleared when the text for a write is taken and set
  // again if that write fails.
  bool dirty = false;
  std::string error;

  std::array<std::atomic<learntPtr>, kLangs.size()> snaps;
  std::thread worker;

  // files is initialised from o, so o must stay declared before it. A Files passed in must outlive
  // the store, whose destructor may still write.
  explicit impl(learntOptions opts) : o(std::move(opts)), files(o.files ? *o.files : disk::systemFiles()) {
    // A default atomic pointer is null; filling each one here is what lets learntFor promise a
    // snapshot even when load returns early.
    for (auto& s : snaps) s.store(emptyLearnt());
    bytes = kLearntHeader.size() + 1;
  }

  std::int32_t today() const {
    const std::time_t t = o.now ? o.now() : std::time(nullptr);
    return std::int32_t(std::max<std::time_t>(0, t) / 86400);
  }

  // ---- the file ----

  // Fills data from the file's bytes; false when they are not a learnt-words file.
  bool parse(std::string_view in) {
    std::size_t nl = in.find('\n');
    // The whole first line must match, so another version number or a carriage return before the
    // newline makes the file count as damaged.
    if (nl == std::string_view::npos || in.substr(0, nl) != kLearntHeader) return false;
    in.remove_prefix(nl + 1);
    while (!in.empty()) {
      nl = in.find('\n');
      const std::string_view line = in.substr(0, nl);
      // The last line may lack its newline; the rest of the input is then taken as the line.
      in.remove_prefix(nl == std::string_view::npos ? in.size() : nl + 1);
      std::array<std::string_view, 5> f;
      std::string_view rest = line;
      for (std::size_t i = 0; i < f.size(); ++i) {
        const std::size_t tab = rest.find('\t');
        // The first four fields must end in a tab and the fifth must not, which refuses both too
        // few and too many fields.
        if ((tab == std::string_view::npos) != (i + 1 == f.size())) return false;
        f[i] = rest.substr(0, tab);
        rest.remove_prefix(tab == std::string_view::npos ? rest.size() : tab + 1);
      }
      const int slot = langSlot(f[0]);
      learnt v;
      // One bad line refuses the whole file, possibly after earlier lines have already gone into
      // data; load clears them.
      if (slot < 0 || f[1].empty() || f[1].size() > kLearnMaxKeys || !plainField(f[1]) || f[2].empty() ||
          f[2].size() > kLearnMaxWord || !plainField(f[2]) || !parseNumber(f[3], v.count) || v.count == 0 ||
          !parseNumber(f[4], v.day) || v.day < 0)
        return false;
      // Repeated pairs merge by the larger value of each: count 3 on day 10 and count 5 on day 8
      // become count 5, day 10.
      learnt& have = data[slot][{std::string(f[1]), std::string(f[2])}];
      have.count = std::max(have.count, v.count);
      have.day = std::max(have.day, v.day);
    }
    return true;
  }

  std::string keepAside() { return disk::keepAside(files, o.file, o.now ? o.now() : std::time(nullptr)); }

  // Runs in the constructor before the worker starts, hence without locks.
  void load() {
    if (o.file.empty()) return;
    std::string in;
    if (!files.read(o.file, in)) {
      if (!files.size(o.file)) return;  // no file yet: nothing learnt
      in.clear();
      // A lone zero byte has no header line, so parse refuses it and the unreadable file takes the
      // same path as a damaged one.
      in.push_back('\0');  // there but unreadable: damaged
    }
    if (!parse(in)) {
      // total, bytes and the snapshots still describe an empty store here, so clearing the maps is
      // enough.
      for (auto& d : data) d.clear();
      error = learntUnreadableText(o.readOnly ? "" : keepAside());
      return;
    }
    recount();
    if (evict()) dirty = true;
    for (std::size_t i = 0; i < kLangs.size(); ++i) publish(i);
  }

  // The caller holds dataLock. bytes is the exact size of the result, so one reservation suffices.
  std::string encodeLocked() const {
    std::string out;
    out.reserve(bytes);
    out.append(kLearntHeader).push_back('\n');
    for (std::size_t i = 0; i < kLangs.size(); ++i) {
      for (const auto& [k, v] : data[i]) {
        out.append(kLangs[i]).push_back('\t');
        out.append(k.first).push_back('\t');
        out.append(k.second).push_back('\t');
        out.append(std::to_string(v.count)).push_back('\t');
        out.append(std::to_string(v.day)).push_back('\n');
      }
    }
    return out;
  }

  // ---- counting ----

  void recount() {
    total = 0;
    bytes = kLearntHeader.size() + 1;
    for (const langPairs& d : data) {
      total += d.size();
      for (const auto& [k, v] : d) bytes += lineBytes(k, v);
    }
  }

  // Over the bounds, forgets pairs until within them: the oldest first (the earliest last-used
  // day), and of the same day the rarest (the lowest count); then by language, keys and word, so
  // that the choice never depends on the order of learning. true when it forgot any.
  bool evict(std::array<bool, kLangs.size()>* changed = nullptr) {
    // Either bound alone can force pairs out. With maxPairs 3 and pairs (day 5, count 4), (5, 1),
    // (7, 2), (8, 1), (9, 1), the two of day 5 go, count 1 first.
    if (total <= o.maxPairs && bytes <= o.maxBytes) return false;
    struct victim {
      std::int32_t day;
      std::uint32_t count;
      std::size_t slot;
      langPairs::iterator it;
    };
    std::vector<victim> all;
    all.reserve(total);
    for (std::size_t i = 0; i < kLangs.size(); ++i)
      for (auto it = data[i].begin(); it != data[i].end(); ++it)
        all.push_back({it->second.day, it->second.count, i, it});
    std::sort(all.begin(), all.end(), [](const victim& a, const victim& b) {
      return std::tie(a.day, a.count, a.slot, a.it->first) < std::tie(b.day, b.count, b.slot, b.it->first);
    });
    for (const victim& v : all) {
      if (total <= o.maxPairs && bytes <= o.maxBytes) break;
      // The size must be taken before the erase. Erasing from a map leaves iterators to its other
      // pairs valid, so the rest of the sorted list stays usable.
      bytes -= lineBytes(v.it->first, v.it->second);
      --total;
      if (changed) (*changed)[v.slot] = true;
      data[v.slot].erase(v.it);
    }
    return true;
  }

  // The file keeps the keys as typed (in lower case); the snapshot files them under their loose
  // form of this version of the program, so a finer loose matching later still finds them.
  void publish(std::size_t slot) {
    // Builds a new snapshot and swaps it in whole, so a reader holding the old one is undisturbed.
    // Spellings with one loose form are summed: ghar counted 2 and ghaar counted 3 for the same
    // word give 5 under "gar".
    auto snap = std::make_shared<learntLang>();
    // Stops at the largest uint32 instead of wrapping round to a small count.
    auto add = [](std::uint32_t& to, std::uint32_t n) { to = to > UINT32_MAX - n ? UINT32_MAX : to + n; };
    std::map<std::string, std::map<std::string, std::uint32_t>> byLoose;
    for (const auto& [k, v] : data[slot]) {
      add(snap->kept[k.second], v.count);
      add(byLoose[looseOfKeys(k.first)][k.second], v.count);
    }
    for (auto& [loose, counts] : byLoose) {
      auto& words = snap->byKeys[loose];
      words.assign(counts.begin(), counts.end());
      // Highest count first, equal counts by word, so the order is the same on every publish.
      std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
      });
    }
    snaps[slot].store(learntPtr(std::move(snap)));
  }

  void settle() {
    // Held from draining to publishing: otherwise a forget in between would clear the maps and the
    // words already taken would come back.
    std::lock_guard<std::mutex> io(ioLock);
    std::vector<queued> taken;
    {
      std::lock_guard<std::mutex> lock(qLock);
      taken.reserve(count);
      for (; count > 0; --count, head = (head + 1) % kQueueCap) taken.push_back(ring[head]);
    }
    // With nothing taken, the pending write time is not pushed back.
    if (taken.empty()) return;
    std::array<bool, kLangs.size()> changed{};
    {
      std::lock_guard<std::mutex> lock(dataLock);
      const std::int32_t day = today();
      for (const queued& q : taken) {
        const int slot = langSlot(std::string_view(q.lang.data(), q.lang.size()));
        // Lowered here rather than in learn, because making the string may allocate.
        std::string keys = lowerAscii(std::string_view(q.keys.data(), q.keysLen));
        if (slot < 0 || keys.empty() || !plainField(keys)) continue;
        auto [it, fresh] = data[slot].try_emplace({std::move(keys), std::string(q.word.data(), q.wordLen)});
        if (fresh) {
          ++total;
        } else {
          // The old line's size comes off before the count and day change, and the new one is
          // added below: going from 9 to 10 makes the line a byte longer.
          bytes -= lineBytes(it->first, it->second);
        }
        if (it->second.count < UINT32_MAX) ++it->second.count;
        it->second.day = day;
        bytes += lineBytes(it->first, it->second);
        changed[slot] = true;
      }
      // May drop pairs of languages this batch did not touch; it flags them so that they are
      // published too.
      evict(&changed);
      for (std::size_t i = 0; i < kLangs.size(); ++i)
        if (changed[i]) publish(i);
      dirty = true;
    }
    std::lock_guard<std::mutex> lock(qLock);
    writeDue = true;
    // Each batch moves the time back: with a delay of 1000 ms, batches at 0 and 600 ms lead to one
    // write at 1600 ms. The notify makes a sleeping worker take up the new time.
    writeAt = std::chrono::steady_clock::now() + o.delay;
    wake.notify_one();
  }

  bool save() {
    std::lock_guard<std::mutex> io(ioLock);
    std::string out;
    {
      std::lock_guard<std::mutex> lock(dataLock);
      if (!dirty || o.file.empty() || o.readOnly) return true;
      out = encodeLocked();
      // Cleared together with taking the text. ioLock keeps settle from changing the maps until
      // the write ends, while dataLock is free so that lastError and pairs need not wait for the
      // disk.
      dirty = false;
    }
    const bool ok = disk::replaceFile(files, o.file, out);
    bool tell = false;
    {
      std::lock_guard<std::mutex> lock(dataLock);
      if (ok) {
        error.clear();
      } else {
        dirty = true;                     // tried again after the next change, and at the end
        tell = error != kLearntNotSaved;  // once, until a write succeeds again
        error = kLearntNotSaved;
      }
    }
    // Called without dataLock, so the callback may ask for lastError; ioLock is still held, so it
    // must not call settle, save or forget on this store.
    if (tell && o.onError) o.onError(kLearntNotSaved);
    return ok;
  }

  bool forget() {
    // Waits for a running save, so the emptied file is written after it. Words learnt once the
    // queue is cleared count as new.
    std::lock_guard<std::mutex> io(ioLock);
    {
      std::lock_guard<std::mutex> lock(qLock);
      count = 0;
    }
    {
      std::lock_guard<std::mutex> lock(dataLock);
      for (auto& d : data) d.clear();
      recount();
      for (std::size_t i = 0; i < kLangs.size(); ++i) snaps[i].store(emptyLearnt());
      dirty = false;
      if (o.file.empty()) return true;
    }
    // The header alone parses as an empty store. When read-only with a file set, memory is emptied
    // but the result is false.
    const bool ok = !o.readOnly && disk::replaceFile(files, o.file, std::string(kLearntHeader) + "\n");
    std::lock_guard<std::mutex> lock(dataLock);
    if (ok) {
      error.clear();
    } else {
      // Lets a later save retry, writing whatever the maps hold by then.
      dirty = true;
      error = kLearntNotForgotten;
    }
    return ok;
  }

  // qLock is held while testing and waiting, and released around settle and save, since settle
  // locks it itself. Queued words go before a due write, and every wake-up retests the conditions,
  // so a spurious one does no harm.
  void run() {
    std::unique_lock<std::mutex> lock(qLock);
    while (!stop) {
      if (count > 0) {
        lock.unlock();
        settle();
        lock.lock();
        continue;
      }
      if (writeDue && std::chrono::steady_clock::now() >= writeAt) {
        // Cleared before unlocking, so a settle called by another thread during the save can set
        // it again without being lost.
        writeDue = false;
        lock.unlock();
        save();
        lock.lock();
        continue;
      }
      if (writeDue)
        wake.wait_until(lock, writeAt);
      else
        wake.wait(lock);
    }
  }
};

learntStore::learntStore(learntOptions options) : p_(std::make_unique<impl>(std::move(options))) {
  p_->load();
  if (p_->o.background) p_->worker = std::thread([this] { p_->run(); });
}

learntStore::~learntStore() {
  if (p_->worker.joinable()) {
    {
      // Setting stop under the lock keeps the worker from testing it and then falling asleep after
      // the notify has passed.
      std::lock_guard<std::mutex> lock(p_->qLock);
      p_->stop = true;
    }
    p_->wake.notify_one();
    p_->worker.join();
  }
  // Takes what the worker left, or everything when there is no worker; onError may then be called
  // on the destroying thread.
  p_->settle();
  p_->save();
}

bool learntStore::learn(std::string_view lang, std::string_view keys, std::string_view word) {
  if (refusalOf(lang, keys, word)) return false;
  {
    std::lock_guard<std::mutex> lock(p_->qLock);
    if (p_->count == kQueueCap) return false;
    queued& q = p_->ring[(p_->head + p_->count) % kQueueCap];
    // refusalOf has matched lang to a two-letter entry of kLangs and bounded keys and word, so all
    // three copies fit their arrays.
    std::copy(lang.begin(), lang.end(), q.lang.begin());
    q.keysLen = std::uint8_t(keys.size());
    std::copy(keys.begin(), keys.end(), q.keys.begin());
    q.wordLen = std::uint8_t(word.size());
    std::copy(word.begin(), word.end(), q.word.begin());
    ++p_->count;
  }
  p_->wake.notify_one();
  return true;
}

bool learntStore::learn(std::string_view lang, std::u32string_view keys, std::string_view word) {
  // The four spare bytes take one code point begun at or below the limit: 64 bytes plus a
  // three-byte letter makes 67, which the other learn then refuses as too long.
  std::array<char, kLearnMaxKeys + 4> buf;
  char* end = buf.data();
  for (char32_t c : keys) {
    if (end - buf.data() > std::ptrdiff_t(kLearnMaxKeys)) return false;
    end = text::writeUtf8(end, c);
  }
  return learn(lang, std::string_view(buf.data(), std::size_t(end - buf.data())), word);
}

void learntStore::settle() { p_->settle(); }
bool learntStore::save() { return p_->save(); }
bool learntStore::forget() { return p_->forget(); }

learntPtr learntStore::learntFor(std::string_view lang) const {
  const int slot = langSlot(lang);
  // The returned pointer keeps its snapshot alive after a newer one is published.
  return slot < 0 ? emptyLearnt() : p_->snaps[slot].load();
}

std::string learntStore::lastError() const {
  std::lock_guard<std::mutex> lock(p_->dataLock);
  return p_->error;
}

std::size_t learntStore::pairs() const {
  // Words still in the queue are not counted until settle.
  std::lock_guard<std::mutex> lock(p_->dataLock);
  return p_->total;
}

namespace {

std::atomic<std::shared_ptr<learntStore>>& mainSlot() {
  static std::atomic<std::shared_ptr<learntStore>> slot{std::make_shared<learntStore>(learntOptions{})};
  return slot;
}

}  // namespace

std::shared_ptr<learntStore> mainLearnt() { return mainSlot().load(); }

void setMainLearnt(std::shared_ptr<learntStore> store) {
  // Null is replaced by a memory-only store, so mainLearnt never returns null. The former store
  // settles and saves when its last holder lets go.
  mainSlot().store(store ? std::move(store) : std::make_shared<learntStore>(learntOptions{}));
}

std::string openMainLearnt(const std::filesystem::path& dataDir,
                           std::function<void(std::string_view)> onError) {
  learntOptions o;
  o.file = dataDir / kLearntFileName;
  o.onError = std::move(onError);
  auto store = std::make_shared<learntStore>(std::move(o));
  // Read before the store is moved away on the next line.
  std::string error = store->lastError();
  setMainLearnt(std::move(store));
  return error;
}

bool flushMainLearnt() {
  // Its own reference keeps the store alive if another is set meanwhile. Settle must come first,
  // or words still queued would miss the file.
  const std::shared_ptr<learntStore> store = mainLearnt();
  store->settle();
  return store->save();
}

learntPtr learntFor(std::string_view lang) { return mainLearnt()->learntFor(lang); }

}  // namespace mobile
