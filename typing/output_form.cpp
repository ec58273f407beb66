#include "typing/output_form.h"

#include <array>

#include "state/state.h"
#include "base/utf8.h"

namespace typing {

std::atomic<Window> lastTarget{0};
caretQueue caretChecks;

namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr std::array<std::string_view, 4> kOwnTitles = {"QOLU by Vant Sila", "QOLU voice", "QOLU pen",
                                                        "QOLU switch"};
// The desktop, the taskbars and the hidden-icons flyout of the notification area.
// clang-format off
constexpr std::array<std::string_view, 6> kShellClasses = {
    "Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "NotifyIconOverflowWindow",
    "TopLevelWindowForOverflowXamlIsland"};
// clang-format on

// Makes the flags say what the verdict wants. They are compared with their current values, not
// with the last verdict published, because the key handler's per-application rules change them
// too: coming back from a publishing program must restore the caret's verdict.
void publish(caretVerdict v, FormSystem& sys) {
  bool kn = v == caretVerdict::kLegacyKn;
  bool wasKn = app::autoOldKn.exchange(kn ? 1 : 0) != 0;
  bool wasDev = app::autoOldDev.exchange(0) != 0;
  if (wasKn != kn || wasDev) sys.refreshTray();
}

std::atomic<formDetector*> gDetector{nullptr};
ownWindows gOwn;

}  // namespace

caretVerdict lineVerdict(std::string_view line) {
  std::u32string cps = text::fromUtf8(line);
  bool blank = true;
  std::size_t h = 0, a = 0;
  for (char32_t c : cps) {
    if (!isWhiteSpace(c)) blank = false;
    if ((c >= 0x0C80 && c <= 0x0CFF) || (c >= 0x0900 && c <= 0x097F)) return caretVerdict::kUnicode;
    if (c >= 0xA0 && c <= 0xFF) ++h;
    if (c >= 0x41 && c <= 0x7A) ++a;
  }
  if (blank) return caretVerdict::kUnknown;
  // Legacy fonts put their glyphs on the upper half of Latin-1; a line of mostly such characters
  // is legacy text, while accented words in a Latin language keep far more plain letters.
  if (h >= 2 && a <= 4 * h) return caretVerdict::kLegacyKn;
  return caretVerdict::kUnknown;
}

formDetector::processKey formDetector::keyOf(Window w) {
  const std::uint32_t pid = sys.processOf(w);
  return {pid, pid ? sys.processStart(pid) : 0};
}

void formDetector::startLearning(Window w, const processKey& key) {
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(appRulesLock);
    start = appsLearning.insert(key).second;
  }
  if (start) sys.background([this, w, key] { learnApp(w, key.pid, key.start); });
}

foundRule formDetector::ruleFor(Window w) {
  const processKey key = keyOf(w);
  {
    std::lock_guard<std::mutex> hold(appRulesLock);
    if (appsLearned.count(key)) {
      auto it = appRules.find(key);
      if (it == appRules.end()) return {};
      return {it->second.legacy, it->second.keys, true};
    }
  }
  startLearning(w, key);
  return {};
}

void formDetector::learnApp(Window w, std::uint32_t notedPid, std::uint64_t notedStart) {
  exeInfo info = sys.exeAndVersion(w);
  std::optional<appRule> rule = publishingRule(info.name, info.version);
  // Read after the executable: a process that has ended by now answers 0 and is kept apart from
  // any later one with its id.
  const processKey found{info.pid, info.pid ? sys.processStart(info.pid) : 0};
  const processKey noted{notedPid, notedStart};
  std::lock_guard<std::mutex> hold(appRulesLock);
  appsLearned.insert(found);
  if (rule) appRules[found] = *rule;
  // The window went away (or its id was reused) before it could be looked at: let the next
  // window of that process try again, or the process would stay without its rule for good.
  if (!(found == noted)) appsLearning.erase(noted);
}

bool formDetector::isOurs(Window w) {
  if (w == 0 || w == sys.switchWindow() || w == sys.trayWindow()) return true;
  std::string title = sys.windowTitle(w);
  for (std::string_view t : kOwnTitles)
    if (startsWith(title, t)) return true;
  std::string cls = sys.className(w);
  for (std::string_view c : kShellClasses)
    if (cls == c) return true;
  return false;
}

void formDetector::foregroundStart(Window current) {
  lastPolled = current;
  if (!isOurs(current)) lastTarget.exchange(current);
}

void formDetector::foregroundEvent(Window w) {
  eventSeen = true;
  if (isOurs(w)) return;
  lastTarget.exchange(w);
  // Learn a publishing program as it comes to the front, before the first key is typed into it.
  ruleFor(w);
}

bool formDetector::foregroundPoll(Window current) {
  if (eventSeen) return false;
  if (current != lastPolled) {
    lastPolled = current;
    if (!isOurs(current)) {
      lastTarget.exchange(current);
      ruleFor(current);
    }
  }
  return true;
}

bool caretQueue::offer(Window w) {
  {
    // The watcher holds the lock only to move the slot, never while it works, so this is no wait.
    std::lock_guard<std::mutex> hold(lock);
    if (closed || slot) return false;
    slot = w;
  }
  ready.notify_one();
  return true;
}

std::optional<Window> caretQueue::take() {
  std::unique_lock<std::mutex> hold(lock);
  ready.wait(hold, [this] { return closed || slot.has_value(); });
  if (closed) return std::nullopt;
  std::optional<Window> w = slot;
  slot.reset();
  return w;
}

void caretQueue::close() {
  {
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
    slot.reset();
  }
  ready.notify_all();
}

bool caretCheck(caretWatch& st, FormSystem& sys, Window w, const std::function<caretVerdict()>& probe) {
  std::int64_t now = sys.nowMs();
  if (st.lastWindow && *st.lastWindow == w && now - st.lastMs < 1500) {
    // Too soon to ask the application again, but a publishing program in between may have
    // changed the flags: this window's verdict still stands.
    if (st.lastVerdict != caretVerdict::kUnknown) publish(st.lastVerdict, sys);
    return false;
  }
  if (sys.mouseButtonDown()) return false;  // a selection or a drag is under way
  st.lastMs = now;
  caretVerdict v = probe();
  st.lastWindow = w;
  st.lastVerdict = v;
  if (v != caretVerdict::kUnknown) publish(v, sys);
  return true;
}

void runCaretWatcher(caretQueue& q, FormSystem& sys, const std::function<caretVerdict()>& probe) {
  caretWatch st;
  while (std::optional<Window> w = q.take()) caretCheck(st, sys, *w, probe);
}

void connectForm(FormSystem& sys) {
  // Made once and kept for the program's life: background learning tasks may still be running.
  static formDetector detector(sys);
  gDetector.store(&detector);
}

formDetector* formDetection() { return gDetector.load(); }

foundRule ruleFor(Window w) {
  formDetector* d = gDetector.load();
  return d ? d->ruleFor(w) : foundRule{};
}

bool isOurs(Window w) {
  formDetector* d = gDetector.load();
  return d ? d->isOurs(w) : w == 0;
}

void connectOwnWindows(ownWindows w) { gOwn = std::move(w); }
const ownWindows& ownWindowLinks() { return gOwn; }

}  // namespace typing
