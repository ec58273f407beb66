/*
 * Copies a list of font files into the user's font folder with a pool of threads, registers them
 * and reports progress as JSON messages. installFonts feeds the entries through a one-slot handoff
 * to the workers, which count the results of installOneFont in fontProgress under fontsLock;
 * fontsState turns those counters into the message. installedFontFor stands apart from a run and
 * only reads font bytes for a web-font name. connectFonts belongs before all of it, because the
 * system, links and collection it sets are read without a lock.
 */
#include "fonts/fonts.h"

#include <condition_variable>
#include <thread>

#include "state/settings.h"
#include "state/state.h"
#include "assets/assets.h"

namespace fonts {

std::mutex fontsLock;

namespace {

using clock = std::chrono::steady_clock;

constexpr int kWorkers = 6;
constexpr auto kProgressEvery = std::chrono::milliseconds(700);
// A file of this size or less is no font: not taken as a source, not trusted as installed.
constexpr std::uintmax_t kSmallestFont = 1000;

// Guarded by fontsLock.
struct progress {
  bool running = false;
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t total = 0;
  bool complete = false;
  clock::time_point lastBroadcast;
};
progress fontProgress;

// Set by connectFonts before any task reaches the installer; only read afterwards.
System* connected = nullptr;
fontLinks links;
const collection* data = nullptr;

System& sys() { return connected ? *connected : systemFonts(); }
const collection& fontData() { return data ? *data : builtInCollection(); }
clock::time_point now() { return links.now ? links.now() : clock::now(); }

void send(const nlohmann::ordered_json& message) {
  if (links.broadcast) links.broadcast(message);
}

// "a/b/C.ttf" gives "C.ttf"; an entry ending in a slash gives an empty name, which installOneFont
// refuses.
std::string_view fileName(std::string_view entry) {
  const std::size_t slash = entry.rfind('/');
  return slash == std::string_view::npos ? entry : entry.substr(slash + 1);
}

std::filesystem::path utf8Path(std::string_view s) {
  // Passed as char8_t, the bytes are taken as UTF-8; a plain char string would be read in the
  // native narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

collection parseCollection() {
  collection c;
  // With exceptions off, malformed JSON yields a discarded value that is neither array nor object,
  // so the list or map stays empty.
  const auto list = nlohmann::json::parse(assets::find("font-list.json"), nullptr, false);
  if (list.is_array())
    for (const auto& e : list)
      if (e.is_string()) c.list.push_back(e.get<std::string>());
  const auto map = nlohmann::json::parse(assets::find("web-fonts.json"), nullptr, false);
  if (map.is_object())
    for (const auto& [k, v] : map.items())
      if (v.is_string()) c.webFonts.emplace(k, v.get<std::string>());
  return c;
}

// The installer's queue: put hands one path to a worker and returns only once a worker took it.
class handoff {
 public:
  void put(std::string path) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return !slot_; });
    slot_ = std::move(path);
    cv_.notify_all();
    cv_.wait(lk, [&] { return !slot_; });
  }
  bool take(std::string& out) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return slot_ || closed_; });
    // Testing the slot, not closed_, lets a path still waiting at close be handed out before the
    // workers stop.
    if (!slot_) return false;
    out = std::move(*slot_);
    slot_.reset();
    // Idle workers and the producer wait on the same variable: waking just one could pick a
    // worker, which would sleep again and leave put waiting.
    cv_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard lk(m_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<std::string> slot_;
  bool closed_ = false;
};

void work(handoff& queue) {
  std::string path;
  while (queue.take(path)) {
    const bool ok = installOneFont(path);
    bool announce = false;
    {
      std::lock_guard lk(fontsLock);
      ++(ok ? fontProgress.done : fontProgress.failed);
      const clock::time_point t = now();
      // Workers share this timestamp, so one of them announces per interval. With the last
      // broadcast at 0 ms, fonts finished at 300 and 700 ms stay silent, one at 710 announces, and
      // the next must come after 1410.
      if (t - fontProgress.lastBroadcast > kProgressEvery) {
        fontProgress.lastBroadcast = t;
        announce = true;
      }
    }
    // Sent after the lock is released: fontsState takes fontsLock itself, and the mutex is not
    // recursive.
    if (announce) send(fontsState());
  }
}

}  // namespace

const collection& builtInCollection() {
  static const collection c = parseCollection();
  return c;
}

void connectFonts(System& system, fontLinks l, const collection* d) {
  // Only the addresses of system and d are kept, so both must outlive every later use of the
  // installer.
  connected = &system;
  links = std::move(l);
  data = d;
  std::lock_guard lk(fontsLock);
  fontProgress = progress{};
}

void installFonts() {
  if (!sys().installs()) return;
  const std::vector<std::string>& list = fontData().list;
  {
    // Testing and setting running under one lock keeps two callers from both starting a run.
    std::lock_guard lk(fontsLock);
    if (fontProgress.running) return;
    fontProgress.running = true;
    fontProgress.done = 0;
    fontProgress.failed = 0;
    fontProgress.total = list.size();
  }
  send(fontsState());

  handoff queue;
  {
    std::lock_guard lk(fontsLock);
    fontProgress.lastBroadcast = now();
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) workers.emplace_back(work, std::ref(queue));
  for (const std::string& path : list) queue.put(path);
  queue.close();
  // The workers hold a reference to the local queue and still update the counters, so they must
  // end before the results are read.
  for (std::thread& w : workers) w.join();

  sys().fontsChanged();
  std::size_t done = 0, failed = 0;
  {
    std::lock_guard lk(fontsLock);
    fontProgress.running = false;
    // One failed font leaves the run incomplete; an empty list has no failures and counts as
    // complete.
    fontProgress.complete = fontProgress.failed == 0;
    done = fontProgress.done;
    failed = fontProgress.failed;
  }
  {
    // Taken only after fontsLock is released, which keeps the two locks from ever nesting here.
    std::lock_guard lk(app::stateLock);
    app::state.fontsDone = failed == 0;
    app::saveSettingsLocked();
  }
  send(fontsState());
  if (failed == 0 && links.notify) links.notify("Fonts installed", noticeText(done));
}

nlohmann::ordered_json fontsState() {
  std::lock_guard lk(fontsLock);
  nlohmann::ordered_json m = nlohmann::ordered_json::object();
  m["type"] = "fonts";
  m["available"] = fontsAvailable();
  m["running"] = fontProgress.running;
  m["done"] = fontProgress.done;
  m["failed"] = fontProgress.failed;
  // Before the first run total is 0, so the size of the list is shown instead.
  m["total"] = fontProgress.total ? fontProgress.total : fontData().list.size();
  m["complete"] = fontProgress.complete;
  return m;
}

bool fontsAvailable() {
  System& s = sys();
  if (!s.installs()) return false;
  const std::vector<std::string>& list = fontData().list;
  const std::filesystem::path user = s.userFontDir(), source = s.sourceDir();
  // At most six lookups, three names in two folders. fontsState calls this with fontsLock held, so
  // nothing here may take that lock.
  for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
    const std::filesystem::path name = utf8Path(fileName(list[i]));
    if (!user.empty() && s.files().size(user / name)) return true;
    if (!source.empty() && s.files().size(source / name)) return true;
  }
  return false;
}

bool installOneFont(const std::string& path) {
  System& s = sys();
  disk::Files& files = s.files();
  const std::string name(fileName(path));
  // Without a per-user font folder there is nowhere to install to; a relative folder would land
  // wherever the program happened to be started.
  const std::filesystem::path user = s.userFontDir();
  if (name.empty() || user.empty()) return false;
  const std::filesystem::path target = user / utf8Path(name), source = s.sourceDir();
  const std::filesystem::path from = source.empty() ? std::filesystem::path() : source / utf8Path(name);
  // An installed copy of another size than the delivered font is an older version or a torn
  // copy; with no usable delivered file to compare, one of font size is trusted.
  const std::optional<std::uintmax_t> present = files.size(target);
  bool current = present && *present > kSmallestFont;
  if (current && !from.empty()) {
    const std::optional<std::uintmax_t> delivered = files.size(from);
    // With 52000 bytes installed, a delivered file of 53000 forces a new copy, while one of 800 is
    // too small to count and the installed copy stays.
    if (delivered && *delivered > kSmallestFont && *delivered != *present) current = false;
  }
  if (!current) {
    if (from.empty()) return false;
    std::string bytes;
    if (!files.read(from, bytes) || bytes.size() <= kSmallestFont) return false;
    if (!disk::replaceFile(files, target, bytes)) return false;
  }
  // Reached for a copy already in place too, so a repeated run writes a missing registration
  // again.
  return registerFont(target, name);
}

bool registerFont(const std::filesystem::path& path, const std::string& name) {
  System& s = sys();
  const bool ok = s.setFontValue(fontValueName(name), path);
  // Done even when the value could not be written; the font is then still counted as failed.
  s.addFontResource(path);
  return ok;
}

std::string fontValueName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "A.B.ttf" becomes "A.B"; a dot with a slash after it belongs to a folder, so nothing is cut.
  if (dot != std::string_view::npos && name.find_first_of("/\\", dot) == std::string_view::npos)
    name = name.substr(0, dot);
  return std::string(name) + " (TrueType)";
}

std::filesystem::path userFontDir() { return sys().userFontDir(); }

std::optional<std::string> installedFontFor(std::string_view asset) {
  constexpr std::string_view prefix = "fonts/";
  if (!asset.starts_with(prefix)) return std::nullopt;
  const auto& map = fontData().webFonts;
  const auto it = map.find(asset.substr(prefix.size()));
  if (it == map.end()) return std::nullopt;
  System& s = sys();
  const std::filesystem::path name = utf8Path(it->second);
  std::string bytes;
  // The installed copy wins; the delivered one is read only when that folder is unknown or the
  // read fails.
  for (const std::filesystem::path& dir : {s.userFontDir(), s.sourceDir()})
    if (!dir.empty() && s.files().read(dir / name, bytes)) return bytes;
  return std::nullopt;
}

void openFontSettings() { sys().openFontSettings(); }

std::string noticeText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " font is" : " fonts are") +
         " ready in Word, Photoshop and other apps.";
}

}  // namespace fonts
