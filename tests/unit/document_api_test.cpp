// The Convert tab's documents over real HTTP on 127.0.0.1: an upload streamed to the data folder
// and converted in the background, its states on the event stream, the cap, the guard, bad
// names, failures, and showing the result in its folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "event_stream.h"
#include "raw_socket.h"
#include "server/api.h"
#include "server/document_api.h"
#include "server/server.h"
#include "state/settings.h"
#include "state/state.h"
#include "test_token.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Owns a fresh folder from its constructor to its destructor, which deletes it with all it holds.
// mkdtemp fills in the six X's in place, so it needs the writable string t rather than a constant.
// A copy would delete the same folder too, so hold it as a plain member and don't pass it by
// value. Removal takes an error code because a destructor must not throw.
struct tempDir {
  fs::path path;
  tempDir() {
    std::string t = (fs::temp_directory_path() / "qolu-doc-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~tempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// bytes also checks that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the direct entries, folders included, without going deeper. A folder that does not exist
// counts as 0, which lets a test ask about results() before anything was written there.
std::size_t filesIn(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// What the converter was handed, and what it answers: by default a copy of the input with a
// report of one converted run.
struct fakeConverter {
  // Guards the fields below while a conversion runs. Tests read them without it only after
  // finished() or when no job was started.
  std::mutex lock;
  // Signals both ways: convert() tells a waiting test that it was entered, and release() tells
  // convert() to go on. Hence notify_all and a predicate at each wait.
  std::condition_variable changed;
  int calls = 0;
  fs::path in, out;
  std::string inBytes;
  document::options opt;
  document::failure answer = document::failure::none;
  std::string error;
  bool hold = false;  // waits until released

  // Runs on the server's background job. It records its arguments and announces the call before it
  // may wait, so a test that sees calls go up also finds the other fields filled in.
  document::result convert(const fs::path& i, const fs::path& o, const document::options& options) {
    std::unique_lock lk(lock);
    ++calls;
    in = i;
    out = o;
    inBytes = slurp(i);
    opt = options;
    changed.notify_all();
    // Waiting gives up the lock, so the test can take it to look at calls or to release. With hold
    // false, the default, this passes at once.
    changed.wait(lk, [this] { return !hold; });
    if (options.progress) options.progress(inBytes.size(), inBytes.size());
    document::result r;
    r.why = answer;
    r.error = error;
    // A failure returns before the output is opened, so a file found in the results folder after
    // one would not come from here.
    if (answer != document::failure::none) return r;
    std::ofstream(o, std::ios::binary) << inBytes;
    r.rep.runs = 3;
    r.rep.words = 7;
    // The first font is one the upload test puts on the settings' list and the second is not,
    // giving the report one listed and one unlisted entry.
    r.rep.fonts = {{"Test Kannada Legacy", 3}, {"Unlisted Old", 1}};
    // 400 letters plus a two-byte character make 402 bytes, long enough that the report must
    // shorten the text.
    r.rep.unsure = {{"word/document.xml", "Unlisted Old", std::string(400, 'x') + "\xc3\xa9"}};
    r.rep.unsureCount = 1;
    r.rep.parts = {"word/document.xml"};
    return r;
  }
  void release() {
    std::lock_guard lk(lock);
    hold = false;
    changed.notify_all();
  }
};

// Each test gets a real server on a port of its own, with settings, home and uploads in separate
// temporary folders. The links handed to the server capture this fixture, so they must be taken
// back before it is destroyed; TearDown does that.
class DocumentAPI : public ::testing::Test {
 protected:
  tempDir data, home, uploads;
  fakeConverter fake;
  std::vector<fs::path> opened;
  std::unique_ptr<server::listening> srv;
  // Read only by start(), so changing it takes effect when start() is called again.
  bool useFake = true;

  // Connects everything before the server listens, so that no request meets half-set links. The
  // default cap is 1 << 20 = 1048576 bytes, the number the cap test counts from.
  void start(std::size_t cap = 1 << 20) {
    app::setSettingsPlace({nullptr, data.path});
    {
      // The state is shared by the whole process; without this reset, fonts or a document's state
      // from one test would show up in the next.
      std::lock_guard lk(app::stateLock);
      app::state = app::sharedState{};
    }
    fs::create_directory(home.path / "Documents");
    server::apiLinks l;
    l.home = home.path;
    server::connectAPI(l);
    server::documentLinks d;
    d.uploads = uploads.path;
    d.home = home.path;
    d.cap = cap;
    if (useFake)
      d.convert = [this](const fs::path& i, const fs::path& o, const document::options& opt) {
        return fake.convert(i, o, opt);
      };
    // Stands in for the desktop: notes the path it is asked to show and reports success, so no
    // window opens during a test.
    d.openFolder = [this](const fs::path& p) {
      opened.push_back(p);
      return true;
    };
    server::connectDocuments(d);
    server::router r = server::localHandler();
    server::addAPI(r);
    std::string error;
    srv = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(srv) << error;
  }
  void SetUp() override { start(); }
  // The order matters. A converter still held would make waitDocument() block for good, so it is
  // released first; the job must end before the server, the fake and the folders it uses go; the
  // links, which capture this, are cleared last.
  void TearDown() override {
    fake.release();
    server::waitDocument();
    srv.reset();
    server::connectDocuments({});
    server::connectAPI({});
    app::setSettingsPlace({});
  }

  httplib::Client client() {
    httplib::Client c = testing_http::tokenClient(srv->port());
    c.set_read_timeout(30, 0);
    return c;
  }
  // The query goes into the address as it stands, so callers must percent-encode names themselves.
  httplib::Result upload(const std::string& query, const std::string& bytes,
                         const char* type = "application/octet-stream") {
    return client().Post("/api/document?" + query, bytes, type);
  }
  // Gives a null value when the request itself fails, so the caller's comparison fails instead of
  // a missing response being read.
  json state() {
    auto r = client().Get("/api/document");
    return r ? json::parse(r->body) : json();
  }
  // Waits for the background job and only then asks for the state, so tests see the end state
  // without polling. It would hang while the fake is held.
  json finished() {
    server::waitDocument();
    return state();
  }
  fs::path results() { return home.path / "Documents" / "QOLU"; }
};

TEST_F(DocumentAPI, UploadIsConvertedInTheBackgroundWithTheSettingsFontsAndAnnounced) {
  ASSERT_EQ(client()
                .Post("/api/opts",
                      R"({"legacyFonts":[{"name":"Test Kannada Legacy","script":"kn"},)"
                      R"({"name":"Test Devanagari Legacy","script":"dev"}]})",
                      "application/json")
                ->status,
            200);
  EXPECT_EQ(state(), (json{{"type", "document"}, {"state", "idle"}}));
  // The stream is opened and its greeting read before the upload; otherwise the running event
  // could pass before anyone listens.
  testing_http::rawStream events(srv->port());
  ASSERT_TRUE(events.readUntil(": hi\n\n"));

  // 16 bytes up to the last space and 100000 letters make the total of 100016 expected in the
  // running event.
  const std::string bytes = "PK\x03\x04 a document " + std::string(100000, 'd');
  auto r = upload("name=Letter%20%E0%B2%AA.docx&to=unicode", bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 202) << r->body;
  EXPECT_EQ(json::parse(r->body)["state"], "running");
  EXPECT_TRUE(events.readUntil(
      R"("type":"document","state":"running","name":"Letter ಪ.docx","done":0,"total":100016)"))
      << events.text;
  EXPECT_TRUE(events.readUntil(R"("state":"done")")) << events.text;

  json s = finished();
  EXPECT_EQ(s["state"], "done");
  EXPECT_EQ(s["name"], "Letter ಪ.docx");
  EXPECT_EQ(s["output"], "Letter ಪ (Unicode).docx");
  EXPECT_EQ(s["folder"], results().string());
  EXPECT_EQ(slurp(results() / "Letter ಪ (Unicode).docx"), bytes);
  EXPECT_EQ(fake.inBytes, bytes) << "the body reaches the converter as sent";
  EXPECT_EQ(fake.in.parent_path(), uploads.path);
  EXPECT_EQ(fake.in.extension(), ".docx");
  EXPECT_EQ(filesIn(uploads.path), 0u) << "the upload is removed";
  EXPECT_EQ(fake.opt.to, document::direction::toUnicode);
  ASSERT_EQ(fake.opt.legacyFonts.size(), 2u);
  EXPECT_EQ(fake.opt.legacyFonts[1].scr, document::script::dev);
  EXPECT_EQ(fake.opt.unicodeFontKn, "Noto Sans Kannada");
  // The report: each font found and whether it is on the list; an unsure run's text cut short.
  const json& rep = s["report"];
  EXPECT_EQ(rep["runs"], 3);
  EXPECT_EQ(rep["words"], 7);
  EXPECT_EQ(rep["fonts"], json::parse(R"([{"name":"Test Kannada Legacy","runs":3,"listed":true},)"
                                      R"({"name":"Unlisted Old","runs":1,"listed":false}])"));
  // Of the 402 bytes the fake gave, the first 300 are kept, all of them x, and cut tells the page
  // that there was more.
  EXPECT_EQ(rep["unsure"][0]["text"], std::string(300, 'x'));
  EXPECT_EQ(rep["unsure"][0]["cut"], true);
  EXPECT_EQ(rep["unsureCount"], 1);

  // The same document again, to the legacy form of Devanagari: a new name, nothing overwritten.
  r = upload("name=Letter%20%E0%B2%AA.docx&to=legacy&script=dev", bytes);
  ASSERT_EQ(r->status, 202);
  s = finished();
  EXPECT_EQ(s["output"], "Letter ಪ (legacy).docx");
  EXPECT_EQ(fake.opt.to, document::direction::toLegacy);
  EXPECT_EQ(fake.opt.only, document::script::dev);
  EXPECT_EQ(fake.opt.legacyFontDev, "Test Devanagari Legacy");
  // Same name and direction as the first upload but other bytes, so the check of the first
  // result's content below would catch an overwrite. The number goes inside the brackets:
  // "(Unicode 2)".
  r = upload("name=Letter%20%E0%B2%AA.docx&to=unicode", "PK again");
  ASSERT_EQ(r->status, 202);
  EXPECT_EQ(finished()["output"], "Letter ಪ (Unicode 2).docx") << "the first result is still there";
  EXPECT_EQ(slurp(results() / "Letter ಪ (Unicode).docx"), bytes);
  EXPECT_EQ(fake.calls, 3);
}

// The answer names the query field at fault. The encoded names hide a slash, a backslash, a colon,
// a line feed and a byte that is not UTF-8; the cases about direction and script carry a good
// name, so only the field under test can be refused.
TEST_F(DocumentAPI, BadNamesDirectionsAndScriptsAreRefusedBeforeAnythingIsStored) {
  // clang-format off
  struct Case { const char* query; const char* error; } cases[] = {
      {"to=unicode", "name"},
      {"name=&to=unicode", "name"},
      {"name=a%2Fb.docx&to=unicode", "name"},
      {"name=..%5Cb.docx&to=unicode", "name"},
      {"name=C%3Ab.docx&to=unicode", "name"},
      {"name=b.doc&to=unicode", "name"},
      {"name=.docx&to=unicode", "name"},
      {"name=b.docx.exe&to=unicode", "name"},
      {"name=b%0A.odt&to=unicode", "name"},
      {"name=b%FF.odt&to=unicode", "name"},
      {"name=b.odt", "to"},
      {"name=b.odt&to=Unicode", "to"},
      {"name=b.odt&to=legacy", "script"},
      {"name=b.odt&to=legacy&script=ta", "script"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = upload(c.query, "PK...");
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->status, 400) << c.query;
    EXPECT_EQ(json::parse(r->body)["error"], c.error) << c.query;
  }
  // 252 letters and ".odt" make 256 bytes, one too many; below, 250 letters and ".docx" make 255,
  // which is allowed.
  std::string longName(252, 'n');
  EXPECT_EQ(upload("name=" + longName + ".odt&to=unicode", "PK")->status, 400) << "256 bytes";
  EXPECT_EQ(filesIn(uploads.path), 0u);
  EXPECT_EQ(state()["state"], "idle");
  EXPECT_EQ(fake.calls, 0);
  EXPECT_TRUE(server::validDocumentName(std::string(250, 'n') + ".docx"));
  EXPECT_TRUE(server::validDocumentName("ಪತ್ರ.ODT"));
}

TEST_F(DocumentAPI, TheCapIsKeptFromTheDeclaredLengthAndWhileReading) {
  // A declared length over the cap: 413 before a byte of the body is sent.
  const int fd = rawsock::connectLocal(srv->port());
  ASSERT_GE(fd, 0);
  const std::string head =
      "POST /api/document?name=big.docx&to=unicode HTTP/1.1\r\nHost: 127.0.0.1:" +
      std::to_string(srv->port()) + "\r\n" + server::kTokenHeader + ": " + testing_http::kTestToken +
      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string((1 << 20) + 1) +
      "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string answer = rawsock::readToEnd(fd, 10s);
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_NE(answer.find(server::kDocumentTooLarge), std::string::npos) << answer;
  EXPECT_EQ(fake.calls, 0);

  // A chunked body, whose length nobody declared, is stopped once it passes the cap.
  std::size_t sent = 0;
  auto r = client().Post(
      "/api/document?name=big.docx&to=unicode",
      [&](std::size_t, httplib::DataSink& sink) {
        const std::string piece(64 << 10, 'z');
        // Ends the body by itself after 33 pieces of 64 KiB, just over 2 MiB, so the test finishes
        // even if the server reads on past the cap.
        if (sent > (2 << 20)) {
          sink.done();
          return true;
        }
        sent += piece.size();
        return sink.write(piece.data(), piece.size());
      },
      "application/octet-stream");
  if (r) {
    EXPECT_EQ(r->status, 413);  // or the connection closed under the client
  }
  // Unlike the names refused earlier, an upload stopped midway leaves a failed state with a
  // reason, which the page can show.
  json s = finished();
  EXPECT_EQ(s["state"], "failed");
  EXPECT_EQ(s["error"], server::kDocumentTooLarge);
  EXPECT_EQ(s["reason"], "tooLarge");
  EXPECT_EQ(filesIn(uploads.path), 0u) << "nothing of it kept";
  EXPECT_EQ(fake.calls, 0);

  // Up to the cap is taken.
  EXPECT_EQ(upload("name=full.docx&to=unicode", std::string(1 << 20, 'f'))->status, 202);
  EXPECT_EQ(finished()["state"], "done");
}

TEST_F(DocumentAPI, TheGuardOfChangesHoldsForUploadsAndOpening) {
  httplib::Client bare("127.0.0.1", srv->port());
  auto r = bare.Post("/api/document?name=a.docx&to=unicode", "PK", "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403) << "no token";
  // This client does send the token, so the 403 comes from the header alone.
  r = client().Post("/api/document?name=a.docx&to=unicode",
                    httplib::Headers{{"Sec-Fetch-Site", "cross-site"}}, "PK", "application/octet-stream");
  EXPECT_EQ(r->status, 403) << "another site";
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=b", "application/json"}) {
    r = upload("name=a.docx&to=unicode", "PK", type);
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->status, 415) << type;
  }
  r = client().Get("/api/document/open");
  EXPECT_EQ(r->status, 405);
  // Opening takes JSON while an upload refuses it, so each address has its own accepted type.
  r = client().Post("/api/document/open", "{}", "text/plain");
  EXPECT_EQ(r->status, 415);
  EXPECT_EQ(fake.calls, 0);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(state()["state"], "idle");
}

TEST_F(DocumentAPI, AFailureIsReportedAsFailedAndLeavesNothing) {
  fake.answer = document::failure::encrypted;
  fake.error = "The document is protected with a password.";
  testing_http::rawStream events(srv->port());
  ASSERT_TRUE(events.readUntil(": hi\n\n"));
  ASSERT_EQ(upload("name=secret.docx&to=unicode", "PK locked")->status, 202);
  EXPECT_TRUE(events.readUntil(
      R"("state":"failed","name":"secret.docx","reason":"encrypted","error":"The document is protected with a password.")"))
      << events.text;
  json s = finished();
  EXPECT_EQ(s["state"], "failed");
  EXPECT_FALSE(s.contains("output"));
  EXPECT_EQ(filesIn(uploads.path), 0u);
  // Holds whether the results folder is empty or was not created at all, since filesIn() gives 0
  // for both.
  EXPECT_EQ(filesIn(results()), 0u);
  // Without a text of its own the failure's kind is worded.
  fake.error.clear();
  fake.answer = document::failure::damaged;
  ASSERT_EQ(upload("name=broken.odt&to=unicode", "PK")->status, 202);
  EXPECT_EQ(finished()["error"], "The document is damaged and cannot be read.");
  // Nothing to show in a folder after a failure.
  auto r = client().Post("/api/document/open", "{}", "application/json");
  EXPECT_EQ(r->status, 409);
  EXPECT_TRUE(opened.empty());
}

TEST_F(DocumentAPI, OneDocumentAtATimeAndItsResultShownInItsFolder) {
  {
    std::lock_guard lk(fake.lock);
    fake.hold = true;
  }
  ASSERT_EQ(upload("name=one.docx&to=unicode", "PK one")->status, 202);
  {
    std::unique_lock lk(fake.lock);
    // Waits until the converter is really inside the first document, so the second upload surely
    // meets a running job. The lock is dropped at the end of this block, as release() needs it.
    ASSERT_TRUE(fake.changed.wait_for(lk, 10s, [this] { return fake.calls == 1; }));
  }
  auto r = upload("name=two.docx&to=unicode", "PK two");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(json::parse(r->body)["error"], "busy");
  EXPECT_EQ(state()["state"], "running");
  fake.release();
  // The output is named after the first document, so the refused one has not taken its place.
  EXPECT_EQ(finished()["output"], "one (Unicode).docx");

  r = client().Post("/api/document/open", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body)["ok"], true);
  ASSERT_EQ(opened.size(), 1u);
  // The path handed over is that of the result file itself, not of the folder around it.
  EXPECT_EQ(opened[0], results() / "one (Unicode).docx");
}

// With the real converter: a body that is no document ends as failed, never as done.
TEST_F(DocumentAPI, TheRealConverterRefusesWhatIsNoDocument) {
  // SetUp has already started a server with the fake. It is stopped before start() connects the
  // links anew, this time without a converter of the test's.
  srv.reset();
  useFake = false;
  start();
  // The name and type are fine, so the upload is accepted; that the content is no document comes
  // out only in the background job.
  ASSERT_EQ(upload("name=notes.docx&to=unicode", "just some text, no zip")->status, 202);
  json s = finished();
  EXPECT_EQ(s["state"], "failed");
  EXPECT_FALSE(s["error"].get<std::string>().empty());
  EXPECT_EQ(filesIn(uploads.path), 0u);
  EXPECT_EQ(filesIn(results()), 0u);
}

}  // namespace
