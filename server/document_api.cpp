/*
 * Takes one uploaded document at a time through receiving, running and then done or failed,
 * recorded in gJob under docLock. documentRoute claims the job, streams the body to an upload file
 * and hands it to a detached thread, where convertJob converts it and finish records and
 * broadcasts the outcome. Messages are built from the record while the lock is held and sent after
 * its release, so an event and a GET carry the same fields. A claimed job has to reach finish, or
 * later uploads are refused as busy and waitDocument keeps waiting.
 */
#include "server/document_api.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "server/api.h"
#include "server/document_opts.h"
#include "server/events.h"
#include "server/json.h"
#include "server/random.h"
#include "state/settings.h"
#include "state/state.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// sweepUploads deletes by this prefix and documentRoute names uploads with it; other files in the
// folder are left alone.
constexpr const char* kUploadPrefix = "document-upload-";

enum class jobState { idle, receiving, running, done, failed };

const char* stateName(jobState s) {
  switch (s) {
    case jobState::idle: return "idle";
    case jobState::receiving: return "receiving";
    case jobState::running: return "running";
    case jobState::done: return "done";
    case jobState::failed: return "failed";
  }
  return "idle";
}

// The one document under way, or the last one's outcome.
struct job {
  jobState state = jobState::idle;
  std::string name;  // the upload's file name
  // Set to 0 and the upload's size when the job starts running, then overwritten by whatever the
  // conversion reports.
  std::uint64_t done = 0, total = 0;
  fs::path output;
  ordered_json report;
  std::string reason;  // the failure's kind, for the pages' own words
  std::string error;
};

// docLock guards everything below. It is taken alone: never with stateLock, never while
// broadcasting.
std::mutex docLock;
// Notified when a job gets its outcome and again when its task ends, since waitDocument needs
// both.
std::condition_variable docQuiet;
job gJob;
documentLinks gDocLinks;
// Conversion tasks not yet ended. They run detached, so that the program can end while one runs
// (a joinable thread left at exit would abort it); waitDocument waits for them.
int gTasks = 0;
std::set<fs::path> gSwept;  // upload folders already cleared of an earlier run's leftovers

// The two states that refuse a new upload and hold up waitDocument.
bool busy(jobState s) { return s == jobState::receiving || s == jobState::running; }

// Goes through char8_t because a path made from plain char is read in the system code page on
// Windows, which would garble names outside ASCII.
fs::path fromUtf8Path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The caller must hold docLock, which is not recursive; documentState is the form that takes it.
// The state picks the fields, so a result of an /a/b/x.docx path gives output "x.docx" and folder
// "/a/b" only once the job is done.
ordered_json stateLocked() {
  ordered_json m = ordered_json::object();
  m["type"] = "document";
  m["state"] = stateName(gJob.state);
  if (gJob.state == jobState::idle) return m;
  m["name"] = gJob.name;
  if (gJob.state == jobState::running) {
    m["done"] = gJob.done;
    m["total"] = gJob.total;
  } else if (gJob.state == jobState::done) {
    m["output"] = text::pathUtf8(gJob.output.filename());
    m["folder"] = text::pathUtf8(gJob.output.parent_path());
    m["report"] = gJob.report;
  } else if (gJob.state == jobState::failed) {
    m["reason"] = gJob.reason;
    m["error"] = gJob.error;
  }
  return m;
}

// Ends the job under way with its outcome and tells the pages.
void finish(jobState state, std::string reason, std::string error, fs::path output = {},
            ordered_json report = {}) {
  ordered_json message;
  {
    // The outcome and its message are made under one lock, so another request cannot change the
    // job between them.
    std::lock_guard<std::mutex> lock(docLock);
    gJob.state = state;
    gJob.reason = std::move(reason);
    gJob.error = std::move(error);
    gJob.output = std::move(output);
    gJob.report = std::move(report);
    message = stateLocked();
  }
  docQuiet.notify_all();
  broadcast(message);
}

// These words are matched by the pages, not shown. A too large part becomes "partTooLarge" because
// "tooLarge" already means an upload over the cap, and an upload that cannot be read back shares
// "store" with one that could not be written.
const char* failureCode(document::failure why) {
  switch (why) {
    case document::failure::none: break;
    case document::failure::notDocument: return "notDocument";
    case document::failure::damaged: return "damaged";
    case document::failure::encrypted: return "encrypted";
    case document::failure::cannotWrite: return "cannotWrite";
    case document::failure::exists: return "exists";
    case document::failure::tooLarge: return "partTooLarge";
    case document::failure::noLegacyFont: return "noLegacyFont";
    case document::failure::cannotRead: return "store";
  }
  return "other";
}

// Used only when the conversion gives no error text of its own.
const char* failureText(document::failure why) {
  switch (why) {
    case document::failure::none: break;
    case document::failure::notDocument:
      return "This file is not a Word (.docx) or OpenDocument (.odt) document.";
    case document::failure::damaged: return "The document is damaged and cannot be read.";
    case document::failure::encrypted: return "The document is protected with a password.";
    case document::failure::cannotWrite: return "The converted document could not be written.";
    case document::failure::exists: return "A file with the result's name already exists.";
    case document::failure::tooLarge: return "A part of the document is too large to convert.";
    case document::failure::noLegacyFont:
      return "Converting to the legacy form needs a legacy font of the script; add one in Settings.";
    case document::failure::cannotRead: return "The document could not be read back for converting.";
  }
  return "The document could not be converted.";
}

// Uploads of a run that ended before they were converted; once per folder and run.
void sweepUploads(const fs::path& dir) {
  {
    std::lock_guard<std::mutex> lock(docLock);
    // insert reports false for a folder already in the set, so only the first upload into it pays
    // for the scan.
    if (!gSwept.insert(dir).second) return;
  }
  std::error_code ec;
  // The error_code forms do not throw for a missing or unreadable folder; the loop just ends.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = text::pathUtf8(it->path().filename());
    if (file.rfind(kUploadPrefix, 0) == 0) {
      // Kept apart from ec, so that one file that cannot be deleted does not stop the sweep.
      std::error_code gone;
      fs::remove(it->path(), gone);
    }
  }
}

// Removes the upload whichever way its conversion ends.
struct uploadFile {
  fs::path path;
  void remove() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
    // An empty path means nothing is owned, so the destructor does nothing after an explicit
    // remove.
    path.clear();
  }
  ~uploadFile() { remove(); }
};

void convertJob(documentLinks links, fs::path upload, std::string name, document::direction to,
                document::script only) {
  uploadFile keep{std::move(upload)};
  document::options opt;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    opt = documentOptions(app::state.docFonts);
  }
  opt.to = to;
  opt.only = only;
  // Now and then, not on every piece: a page needs about a hundred steps.
  auto last = std::chrono::steady_clock::now();
  std::uint64_t lastDone = 0;
  // Captures the locals by reference, so it may be called only while convertJob runs.
  opt.progress = [&](std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Skips a step that is both under one percent and within 200 ms of the last message. With a
    // total of 5000, a step of 49 gives 4900 and is held back, while a step of 50 gives 5000 and
    // goes out at once.
    if ((done - lastDone) * 100 < total && now - last < std::chrono::milliseconds(200)) return;
    last = now;
    lastDone = done;
    ordered_json message;
    {
      std::lock_guard<std::mutex> lock(docLock);
      gJob.done = done;
      gJob.total = total;
      message = stateLocked();
    }
    broadcast(message);
  };

  std::string error;
  const fs::path folder = savedFolder(links.home.empty() ? userHome() : links.home, error);
  if (folder.empty()) {
    keep.remove();
    finish(jobState::failed, "cannotWrite", "The folder for the converted document could not be made.");
    return;
  }
  document::result r;
  fs::path out;
  try {
    // The name outputPath picks can be taken before the file is made; then the next one.
    for (int attempt = 0; attempt < 5; ++attempt) {
      out = document::outputPath(folder / fromUtf8Path(name), to);
      // The last result stands if all five names are taken, and the job then fails with "exists".
      r = links.convert ? links.convert(keep.path, out, opt) : document::convertFile(keep.path, out, opt);
      if (r.why != document::failure::exists) break;
    }
  } catch (...) {
    // An exception leaving a detached thread would end the program, so one thrown by the
    // conversion becomes an ordinary failed job.
    keep.remove();
    finish(jobState::failed, "other", "The document could not be converted.");
    return;
  }
  // Gone before the pages hear the outcome.
  keep.remove();
  if (r.why != document::failure::none) {
    finish(jobState::failed, failureCode(r.why), r.error.empty() ? failureText(r.why) : r.error);
    return;
  }
  finish(jobState::done, "", "", out, reportJSON(r.rep, opt));
}

bool endsWithIgnoringCase(std::string_view s, std::string_view end) {
  // The size test comes first because the subtraction is unsigned: a 3-byte name less a 5-byte
  // ending would wrap to a huge offset and substr would throw.
  return s.size() >= end.size() && text::sameIgnoringCase(s.substr(s.size() - end.size()), end);
}

// Answers this request alone and leaves gJob as it is.
void refuse(httplib::Response& w, int status, const char* error, const char* message) {
  writeJSON(w, status, json{{"error", error}, {"message", message}});
}

void documentRoute(const httplib::Request& req, httplib::Response& w, const bodyReader& read) {
  if (req.method != "POST") {
    writeJSON(w, 200, documentState());
    return;
  }
  const std::string name = req.get_param_value("name");
  const std::string to = req.get_param_value("to");
  const std::string script = req.get_param_value("script");
  // The parameters are checked before the job is claimed, so a bad request does not wipe the last
  // result.
  if (!validDocumentName(name))
    return refuse(w, 400, "name", "Choose a Word (.docx) or OpenDocument (.odt) file.");
  if (to != "unicode" && to != "legacy")
    return refuse(w, 400, "to", "Choose to Unicode or to the legacy form.");
  if (to == "legacy" && script != "kn" && script != "dev")
    return refuse(w, 400, "script", "Choose Kannada or Devanagari for the legacy form.");
  const auto dir = to == "unicode" ? document::direction::toUnicode : document::direction::toLegacy;
  const auto only = script == "dev" ? document::script::dev : document::script::kn;

  documentLinks links;
  {
    std::lock_guard<std::mutex> lock(docLock);
    // The test and the claim share one lock, so of two uploads arriving together only one gets
    // past.
    if (busy(gJob.state))
      return refuse(w, 409, "busy", "Another document is being converted; wait until it is done.");
    gJob = job{};
    gJob.state = jobState::receiving;
    gJob.name = name;
    // Copied so that the upload and its conversion use the links without holding docLock.
    links = gDocLinks;
  }
  const fs::path dir0 = links.uploads.empty() ? app::dataDir() : links.uploads;
  // Has to come before the new upload's file is made, which bears the same prefix and would be
  // swept too. The claim above keeps out any other upload meanwhile.
  sweepUploads(dir0);
  // The name has passed validDocumentName, so what is not .odt is .docx; "Letter.ODT" is stored
  // with ".odt".
  const std::string ext = endsWithIgnoringCase(name, ".odt") ? ".odt" : ".docx";
  const std::string id = randHex(8);
  uploadFile upload{id.empty() ? fs::path() : dir0 / fromUtf8Path(kUploadPrefix + id + ext)};
  std::ofstream file;
  if (!upload.path.empty()) file.open(upload.path, std::ios::binary | std::ios::trunc);
  if (!file) {
    finish(jobState::failed, "store", "The document could not be stored for converting.");
    return refuse(w, 500, "cannot store", "The document could not be stored for converting.");
  }
  const bodyEnd end = read([&](const char* data, std::size_t n) {
    file.write(data, std::streamsize(n));
    return bool(file);
  });
  // Closing writes out what is still buffered, so a full disk may show only here; hence the fail()
  // test after a whole body.
  file.close();
  if (end != bodyEnd::kWhole || file.fail()) {
    upload.remove();
    // The server answers a body over the cap or cut short itself.
    switch (end) {
      case bodyEnd::kTooLarge: finish(jobState::failed, "tooLarge", kDocumentTooLarge); break;
      case bodyEnd::kCut: finish(jobState::failed, "cut", "The upload was cut short."); break;
      default:
        finish(jobState::failed, "store",
               "The document could not be stored for converting; is the disk full?");
        refuse(w, 507, "cannot store", "The document could not be stored for converting; is the disk full?");
    }
    return;
  }
  std::error_code ec;
  const std::uint64_t size = fs::file_size(upload.path, ec);
  ordered_json message;
  {
    std::lock_guard<std::mutex> lock(docLock);
    gJob.state = jobState::running;
    gJob.done = 0;
    // A failed file_size returns the largest value, not 0, so the error code decides.
    gJob.total = ec ? 0 : size;
    message = stateLocked();
    // Counted before the thread exists, so waitDocument cannot miss a task about to start.
    ++gTasks;
  }
  // Announced before the task can announce its progress.
  broadcast(message);
  // exchange empties the route's own path, so its destructor leaves the file to convertJob, which
  // now deletes it.
  std::thread([links, path = std::exchange(upload.path, {}), name, dir, only] {
    convertJob(links, path, name, dir, only);
    {
      // Counted down after convertJob has returned, so a waiter wakes only when its locals are
      // gone.
      std::lock_guard<std::mutex> lock(docLock);
      --gTasks;
    }
    docQuiet.notify_all();
  }).detach();
  // Sends the state as it was at the start, even if the conversion has moved on since.
  writeJSON(w, 202, message);
}

void openRoute(const httplib::Request&, httplib::Response& w, const std::string&) {
  fs::path out;
  std::function<bool(const fs::path&)> open;
  {
    std::lock_guard<std::mutex> lock(docLock);
    if (gJob.state == jobState::done) out = gJob.output;
    // Copied out so that the file manager is started without docLock held.
    open = gDocLinks.openFolder;
  }
  std::error_code ec;
  // The result may have been moved or deleted since it was made, which answers the same as having
  // none.
  if (out.empty() || !fs::exists(out, ec))
    return refuse(w, 409, "no result", "There is no converted document to show.");
  const bool ok = open ? open(out) : showInFolder(out);
  writeJSON(w, 200, json{{"ok", ok}});
}

}  // namespace

void connectDocuments(documentLinks links) {
  // Must precede the lock, because waitDocument takes docLock itself.
  waitDocument();
  std::lock_guard<std::mutex> lock(docLock);
  gDocLinks = std::move(links);
  gJob = job{};
  gSwept.clear();
}

void addDocumentAPI(router& r) {
  std::size_t cap = kDocumentBody;
  {
    std::lock_guard<std::mutex> lock(docLock);
    cap = gDocLinks.cap;
  }
  addStreamRoute(r, "/api/document", verbs::kReadOrChange, cap, documentRoute, kDocumentTooLarge);
  addRoute(r, "/api/document/open", verbs::kChange, kSmallBody, openRoute);
}

ordered_json documentState() {
  std::lock_guard<std::mutex> lock(docLock);
  return stateLocked();
}

// Must not be called from within a conversion, which would wait for its own task, nor with docLock
// held.
void waitDocument() {
  std::unique_lock<std::mutex> lock(docLock);
  docQuiet.wait(lock, [] { return !busy(gJob.state) && gTasks == 0; });
}

bool validDocumentName(std::string_view name) {
  // The limit counts bytes: 83 Kannada letters of three bytes and ".docx" make 254 and pass, 84
  // make 257 and do not.
  if (name.empty() || name.size() > 255 || !text::validUtf8(name)) return false;
  for (char c : name) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  for (std::string_view ext : {".docx", ".odt"})
    if (name.size() > ext.size() && endsWithIgnoringCase(name, ext)) return true;
  return false;
}

ordered_json reportJSON(const document::report& rep, const document::options& opt) {
  ordered_json m = ordered_json::object();
  m["format"] = rep.format == document::kind::odt ? "odt" : "docx";
  m["runs"] = rep.runs;
  m["words"] = rep.words;
  ordered_json fonts = ordered_json::array();
  for (const auto& [font, runs] : rep.fonts) {
    bool listed = false;
    for (const document::legacyFont& f : opt.legacyFonts)
      listed = listed || text::sameIgnoringCase(f.name, font);
    fonts.push_back(ordered_json{{"name", font}, {"runs", runs}, {"listed", listed}});
  }
  m["fonts"] = std::move(fonts);
  ordered_json unsure = ordered_json::array();
  for (const document::unsureRun& u : rep.unsure) {
    std::string shown = u.text;
    if (shown.size() > kUnsureTextBytes) {
      // shown[300] is the first byte dropped; while it is a continuation byte (10xxxxxx) the cut
      // moves back to the start of that character. One ASCII letter followed by three-byte letters
      // puts starts at 298 and 301, so the cut lands on 298.
      std::size_t cut = kUnsureTextBytes;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown.resize(cut);
    }
    unsure.push_back(ordered_json{
        {"part", u.part}, {"font", u.font}, {"text", shown}, {"cut", shown.size() < u.text.size()}});
  }
  m["unsure"] = std::move(unsure);
  // Taken from the report as it stands, not counted from the array above.
  m["unsureCount"] = rep.unsureCount;
  m["parts"] = rep.parts;
  return m;
}

}  // namespace server
