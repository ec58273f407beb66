// The four translators and their HTTP client against local fakes of the services: the request
// each one sends, and what it makes of answers, notices, errors, slowness and broken bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/fake_http.h"
#include "translate/endpoints.h"
#include "translate/http.h"
#include "translate/translate.h"

namespace {

using namespace std::chrono_literals;
using fake::json;
using fake::response;

// The body is well-formed JSON in each case, so a failure has to come from the status line and not
// from parsing.
response status(int code, const char* reason) { return fake::reply(code, reason, "{}"); }

// Installs the endpoints record the translators read, so point() or use() comes before the first
// translate call of a test. Services a test doesn't set stay as fake::nowhere() leaves them.
class TranslateServices : public fake::localServices {
 protected:
  // Every service at `origin`, Lingva's four hosts at the given origins.
  void point(const std::string& origin, std::vector<std::string> lingva = {}, int timeoutMs = 9000) {
    translate::endpoints e = fake::nowhere();
    e.google = e.google2 = e.myMemory = origin;
    // An empty list leaves Lingva's hosts as they were, for tests that don't ask Lingva.
    if (!lingva.empty()) e.lingvaHosts = std::move(lingva);
    e.timeoutMs = timeoutMs;
    e.myMemoryEmail = "dev@example.com";
    use(e);
  }
};

// Nested arrays: the translation is the first string of the innermost one, and the detected
// language is the third element of the outermost.
const char* const kGoogleBody =
    R"([[["ನಮಸ್ಕಾರ ಜಗತ್ತು","Hello world",null,null,10]],null,"en",null,null,null,null,[]])";

TEST_F(TranslateServices, GoogleSendsTheFormPostAndParsesTheAnswer) {
  fake::server s([](const fake::request&) { return json(kGoogleBody); });
  point(s.origin());
  // The text mixes characters that form encoding treats differently: a space becomes +, a real +
  // becomes %2B, and ಕ becomes its three UTF-8 bytes.
  translate::result r = translate::translateGoogle("Hello world & more+/ಕ", "auto", "kn");
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.text, "ನಮಸ್ಕಾರ ಜಗತ್ತು");
  EXPECT_EQ(r.source, "en");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  // Only the languages travel in the URL; the text is in the body alone.
  EXPECT_EQ(reqs[0].target, "/translate_a/single?client=gtx&dt=t&sl=auto&tl=kn");
  EXPECT_EQ(reqs[0].body, "q=Hello+world+%26+more%2B%2F%E0%B2%95");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
  EXPECT_EQ(reqs[0].header("User-Agent"), translate::kUserAgent);
  EXPECT_EQ(reqs[0].header("Cookie"), "");
}

TEST_F(TranslateServices, Google2SendsItsQueryInOrderAndJoinsTheParts) {
  // clang-format off
  struct Case { const char* body; const char* text; const char* error; } cases[] = {
      {R"([["ನಮಸ್ಕಾರ","en"]])", "ನಮಸ್ಕಾರ", ""},  // with sl=auto: [translation, detected]
      {R"(["ನಮಸ್ಕಾರ"])", "ನಮಸ್ಕಾರ", ""},          // with a given source: plain strings
      {R"([["ಒಂದು"],7,null,"ಎರಡು",[]])", "ಒಂದುಎರಡು", ""},
      {"[]", "", "bad response"},
      {"[1,null]", "", "bad response"},
      {"{\"error\":1}", "", "bad response"},
      {"<html>", "", "bad response"},
  };
  // clang-format on
  for (auto& c : cases) {
    // A new fake for each case, so the request count below starts from zero.
    fake::server s([&](const fake::request&) { return json(c.body); });
    point(s.origin());
    translate::result r = translate::translateGoogle2("a b&c", "fr", "kn");
    // Strings are joined whether bare or inside an array, and other elements are skipped: the
    // third case drops 7, null and [] and still gives both words. With no string left the answer
    // is "bad response".
    EXPECT_EQ(r.text, c.text) << c.body;
    EXPECT_EQ(r.error, c.error) << c.body;
    if (r.ok()) {
      // The caller's language is kept, even for the first body, which names "en".
      EXPECT_EQ(r.source, "fr");
    }
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    // Compared as one string, so the order of the parameters counts too.
    EXPECT_EQ(reqs[0].target, "/translate_a/t?client=dict-chrome-ex&sl=fr&tl=kn&q=a+b%26c");
    EXPECT_EQ(reqs[0].header("User-Agent"), translate::kUserAgent);
  }
}

TEST_F(TranslateServices, FailedAnswersGiveTheStatusLine) {
  // clang-format off
  struct Case { response resp; const char* error; } cases[] = {
      {status(429, "Too Many Requests"), "429 Too Many Requests"},
      {status(503, "Service Unavailable"), "503 Service Unavailable"},
      {status(500, "Kaputt"), "500 Kaputt"},  // the server's own reason phrase
  };
  // clang-format on
  for (auto& c : cases) {
    fake::server s([&](const fake::request&) { return c.resp; });
    // Lingva gets a single host here, so its last error is the one from this response.
    point(s.origin(), {s.origin()});
    EXPECT_EQ(translate::translateGoogle("x", "en", "kn").error, c.error);
    EXPECT_EQ(translate::translateGoogle2("x", "en", "kn").error, c.error);
    EXPECT_EQ(translate::translateLingva("x", "en", "kn").error, c.error);
  }
}

TEST_F(TranslateServices, TransportErrorsAndTimeOutsAreErrors) {
  // Its body would be a good Google answer, so only the time-out can turn it into an error.
  fake::server slow([](const fake::request&) {
    response r = json(kGoogleBody);
    r.delay = 30s;  // far beyond the client's time-out; cut short when the fake stops
    return r;
  });
  fake::server rude([](const fake::request&) {
    response r;
    r.hangUp = true;
    return r;
  });
  // Three ways to get no answer: one that comes too late, a connection dropped by the server, and
  // a port nobody listens on.
  for (const std::string& origin : {slow.origin(), rude.origin(), fake::closedOrigin()}) {
    point(origin, {origin}, /*timeoutMs=*/300);
    translate::result g = translate::translateGoogle("x", "en", "kn");
    EXPECT_FALSE(g.ok()) << origin;
    EXPECT_EQ(g.text, "");
    EXPECT_FALSE(translate::translateGoogle2("x", "en", "kn").ok()) << origin;
    EXPECT_FALSE(translate::translateMyMemory("x", "en", "kn").ok()) << origin;
  }
}

TEST_F(TranslateServices, LingvaTriesEachHostInTurn) {
  std::vector<std::string> order;
  std::mutex orderLock;
  // Builds a fake that notes its name when asked. `name` and `resp` are copied into the handler
  // because they end with this call, while `order` and its lock are shared by all the hosts and
  // must outlive them.
  auto host = [&](std::string name, response resp) {
    return std::make_unique<fake::server>([&, name, resp](const fake::request&) {
      std::lock_guard<std::mutex> lock(orderLock);
      order.push_back(name);
      return resp;
    });
  };
  // The delayed body holds a usable translation, so the host is passed over for its slowness
  // alone.
  auto hung = [] {
    response r = json(R"({"translation":"too late"})");
    r.delay = 30s;
    return r;
  }();
  auto h1 = host("503", status(503, "Service Unavailable"));
  auto h2 = host("blank", json(R"({"translation":"  "})"));
  auto h3 = host("slow", hung);
  auto h4 = host("good", json(R"({"translation":" ನಮಸ್ಕಾರ ","info":{}})"));
  // The good host comes last, so each earlier failure has to lead on to the next host: an error
  // status, a blank text and a 300 ms time-out.
  point(fake::closedOrigin(), {h1->origin(), h2->origin(), h3->origin(), h4->origin()}, 300);
  translate::result r = translate::translateLingva("hello", "", "kn");
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.text, " ನಮಸ್ಕಾರ ");  // returned untrimmed
  std::lock_guard<std::mutex> lock(orderLock);
  EXPECT_EQ(order, (std::vector<std::string>{"503", "blank", "slow", "good"}));
}

TEST_F(TranslateServices, LingvaRemembersTheLastErrorOrSaysEmpty) {
  fake::server bad([](const fake::request&) { return status(502, "Bad Gateway"); });
  fake::server blank([](const fake::request&) { return json(R"({"translation":""})"); });
  fake::server broken([](const fake::request&) { return json("{not json"); });
  // clang-format off
  struct Case { std::vector<std::string> hosts; std::string error; } cases[] = {
      {{bad.origin(), blank.origin(), broken.origin(), blank.origin()}, "502 Bad Gateway"},
      {{blank.origin(), broken.origin(), blank.origin(), broken.origin()}, "lingva empty"},
  };
  // clang-format on
  for (auto& c : cases) {
    point(fake::closedOrigin(), c.hosts);
    EXPECT_EQ(translate::translateLingva("hello", "en", "kn").error, c.error);
  }
}

TEST_F(TranslateServices, LingvaPathEscapesEachSegment) {
  fake::server s([](const fake::request&) { return json(R"({"translation":"ok"})"); });
  // One host that always answers, so each translation below makes exactly one request and request
  // `i` belongs to case `i`.
  point(fake::closedOrigin(), {s.origin()});
  // clang-format off
  struct Case { const char* text; const char* from; const char* path; } cases[] = {
      {"a/b c?d#%", "", "/api/v1/auto/kn/a%2Fb%20c%3Fd%23%25"},
      {"x", "Autodetect", "/api/v1/auto/kn/x"},
      {"..", "en", "/api/v1/en/kn/%2E%2E"},
      {"ಕನ್ನಡ", "auto", "/api/v1/auto/kn/%E0%B2%95%E0%B2%A8%E0%B3%8D%E0%B2%A8%E0%B2%A1"},
  };
  // clang-format on
  for (auto& c : cases) EXPECT_TRUE(translate::translateLingva(c.text, c.from, "kn").ok()) << c.text;
  auto reqs = s.requests();
  // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(reqs.size(), std::size(cases));
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    // The text has to stay a single path segment: its slash becomes %2F, and ".." is escaped so it
    // can't be taken for a step up. An empty source and "Autodetect" both become "auto".
    EXPECT_EQ(reqs[i].target, cases[i].path);
    EXPECT_EQ(reqs[i].header("User-Agent"), translate::kUserAgent);
  }
}

TEST_F(TranslateServices, LingvaRefusesLongTextsWithoutAsking) {
  fake::server s([](const fake::request&) { return json(R"({"translation":"ok"})"); });
  point(fake::closedOrigin(), {s.origin()});
  // 1800 letters of three bytes each make 5400 bytes and are still accepted; one more code point,
  // 1801, is refused.
  std::string at1800, over;
  for (int i = 0; i < 1800; ++i) at1800 += "ಕ";  // code points, not bytes
  over = at1800 + "a";
  EXPECT_TRUE(translate::translateLingva(at1800, "en", "kn").ok());
  EXPECT_EQ(translate::translateLingva(over, "en", "kn").error, "too long for lingva");
  // The one request is for the text that fits. The longer one was refused before anything was
  // sent.
  EXPECT_EQ(s.requests().size(), 1u);
}

TEST_F(TranslateServices, MyMemorySendsEachChunkAndJoinsTheAnswers) {
  // Numbers the requests so that each answer tells which piece it belongs to. The handler runs on
  // the fake's side, hence the lock.
  int n = 0;
  std::mutex m;
  fake::server s([&](const fake::request&) {
    std::lock_guard<std::mutex> lock(m);
    ++n;
    // The service's own spelling of the member is "translatedText"; the status is not looked at.
    return fake::reply(n == 1 ? 200 : 403, "X",
                       R"({"responseData":{"translatedText":"T)" + std::to_string(n) +
                           R"(","match":0.9},"responseStatus":200})");
  });
  point(s.origin());
  // 449 letters, a space and 20 letters make 470 characters. The first piece takes 450, including
  // the space, and the second the remaining 20.
  std::string text(449, 'a');
  text += " " + std::string(20, 'b');
  translate::result r = translate::translateMyMemory(text, "auto", "kn");
  // The second piece is answered with status 403 and still counts, because its body holds a
  // translation.
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.text, "T1 T2");  // the space the first piece ended with
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The space stays at the end of the first piece and is sent as +. A source of "auto" goes out
  // under the name "Autodetect".
  EXPECT_EQ(reqs[0].target,
            "/get?de=dev@example.com&q=" + std::string(449, 'a') + "+&langpair=Autodetect%7Ckn");
  EXPECT_EQ(reqs[1].target,
            "/get?de=dev@example.com&q=" + std::string(20, 'b') + "&langpair=Autodetect%7Ckn");
  EXPECT_EQ(reqs[0].header("User-Agent"), translate::kUserAgent);
}

TEST_F(TranslateServices, MyMemoryFailsWholeOnANotice) {
  // clang-format off
  struct Case { const char* second; } cases[] = {
      {R"({"responseData":{"translatedText":"MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR TODAY."},"responseStatus":429})"},
      {R"({"responseData":{"translatedText":"Mymemory Warning: slow down"}})"},
      {R"({"RESPONSEDATA":{"TRANSLATEDTEXT":"PLEASE SELECT TWO DISTINCT LANGUAGES"}})"},
      {R"({"responseData":{"translatedText":null},"responseDetails":"x"})"},
      {R"({"responseData":{"translatedText":"   "}})"},
      {"<html>busy</html>"},
  };
  // clang-format on
  for (auto& c : cases) {
    // Counts from zero for each case: the first piece gets a good answer and the second the broken
    // one.
    int n = 0;
    std::mutex m;
    fake::server s([&](const fake::request&) {
      std::lock_guard<std::mutex> lock(m);
      return json(++n == 1 ? R"({"responseData":{"translatedText":"fine"}})" : c.second);
    });
    point(s.origin());
    // 460 characters without a space, so the text is cut after 450 and still needs two requests.
    std::string text = std::string(450, 'a') + std::string(10, 'b');
    translate::result r = translate::translateMyMemory(text, "en", "kn");
    EXPECT_EQ(r.error, "mymemory unavailable") << c.second;
    // The good first piece is thrown away as well: a text is translated whole or not at all.
    EXPECT_EQ(r.text, "") << c.second;
    // Two requests show that the first answer was accepted and the second one caused the failure.
    EXPECT_EQ(s.requests().size(), 2u);
  }
}

TEST_F(TranslateServices, MyMemoryMatchesMemberNamesInAnyCase) {
  fake::server s(
      [](const fake::request&) { return json(R"({"ResponseData":{"TranslatedText":"ನಮಸ್ಕಾರ"}})"); });
  point(s.origin());
  translate::result r = translate::translateMyMemory("hello", "en", "kn");
  EXPECT_EQ(r.text, "ನಮಸ್ಕಾರ");
  // The address goes out with its @ unescaped.
  EXPECT_EQ(s.requests().at(0).query(), "de=dev@example.com&q=hello&langpair=en%7Ckn");
}

// The whole race through the fakes: the quick services fail in their own ways, MyMemory answers.
TEST_F(TranslateServices, TranslateTextFallsBackToMyMemory) {
  // Both Google translators share this fake and are told apart by path: the form post gets a 429,
  // the other an array with no text in it.
  fake::server google([](const fake::request& r) {
    return r.path() == "/translate_a/single" ? status(429, "Too Many Requests") : json("[]");
  });
  // Well-formed and not blank, but a notice instead of a translation, so it must not win the race.
  fake::server lingva(
      [](const fake::request&) { return json(R"({"translation":"INVALID LANGUAGE PAIR"})"); });
  fake::server myMemory(
      [](const fake::request&) { return json(R"({"responseData":{"translatedText":"ನಮಸ್ಕಾರ"}})"); });
  // Filled in by hand because point() would give Google and MyMemory the same origin. The MyMemory
  // address is therefore the one fake::nowhere() sets, as the last check shows.
  translate::endpoints e = fake::nowhere();
  e.google = e.google2 = google.origin();
  e.lingvaHosts = {lingva.origin()};
  e.myMemory = myMemory.origin();
  use(e);
  translate::result r = translate::translateText("hello", "", "kn");
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.text, "ನಮಸ್ಕಾರ");
  // The empty source is reported as "auto", while MyMemory itself was asked with "Autodetect".
  EXPECT_EQ(r.source, "auto");
  EXPECT_EQ(google.requests().size(), 2u);
  auto gReqs = google.requests();
  for (auto& q : gReqs) {
    // Both Google requests are in this list in no fixed order, so the form post is picked out by
    // its method.
    if (q.method == "POST") {
      EXPECT_EQ(q.query(), "client=gtx&dt=t&sl=auto&tl=kn");
    }
  }
  EXPECT_EQ(lingva.requests().at(0).target, "/api/v1/auto/kn/hello");
  EXPECT_EQ(myMemory.requests().at(0).query(), "de=qolu@example.com&q=hello&langpair=Autodetect%7Ckn");
}

TEST_F(TranslateServices, TranslateTextWhenEverythingIsDown) {
  use(fake::nowhere());
  // The caller gets the one general error, not the connection error of a single service.
  EXPECT_EQ(translate::translateText("hello", "en", "kn").error, translate::kAllUnreachable);
}

// Services that take every connection and never answer: the race ends at its deadline, well
// before a single request's own time-out, and Lingva asks no further host once it has passed.
TEST_F(TranslateServices, OneDeadlineForTheWholeRace) {
  // Each service gets its own silent fake, so requests can be counted per host.
  auto silent = [] {
    return std::make_unique<fake::server>([](const fake::request&) {
      response r = json(R"({"translation":"too late"})");
      r.delay = 60s;  // cut short when the fake stops
      return r;
    });
  };
  auto google = silent(), myMemory = silent();
  std::vector<std::unique_ptr<fake::server>> lingva;
  for (int i = 0; i < 4; ++i) lingva.push_back(silent());
  translate::endpoints e = fake::nowhere();
  e.google = e.google2 = google->origin();
  e.myMemory = myMemory->origin();
  e.lingvaHosts.clear();
  for (auto& l : lingva) e.lingvaHosts.push_back(l->origin());
  // The request time-out of 20 s lies above the 15 s limit checked below and the deadline of 500
  // ms far under it. A race that waited for its requests would fail, while a slow machine has
  // plenty of room.
  e.timeoutMs = 20000;
  e.deadlineMs = 500;
  use(e);
  const auto start = std::chrono::steady_clock::now();
  translate::result r = translate::translateText("hello", "en", "kn");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.error, translate::kAllUnreachable);
  EXPECT_LT(took, 15s) << "the race waited for the requests' own time-outs";

  // Lingva alone: each host times out after 400 ms, so asking all four would take 1.6 s.
  e.timeoutMs = 400;
  // The first host uses up 400 ms, so the deadline falls while the second is being asked and no
  // third one should follow.
  e.deadlineMs = 600;
  use(e);
  // The race above already left requests on these fakes, so only the difference counts.
  std::size_t before = 0;
  for (auto& l : lingva) before += l->requests().size();
  EXPECT_FALSE(translate::translateLingva("hello", "en", "kn").ok());
  std::size_t asked = 0;
  for (auto& l : lingva) asked += l->requests().size();
  // The bounds are loose because timing varies: at least one host was asked, but not all four.
  EXPECT_GE(asked - before, 1u);
  EXPECT_LT(asked - before, 4u) << "hosts were asked after the deadline";
}

TEST_F(TranslateServices, ClientCapsTheBodyAndFollowsRedirects) {
  // The redirect has a body of its own, "gone", so a client that kept it would show it in the
  // result. Its Location is a bare path, to be resolved against the same server.
  fake::server s([](const fake::request& r) {
    if (r.path() == "/moved") {
      response m = fake::reply(301, "Moved Permanently", "gone");
      m.headers = {{"Location", "/big"}};
      return m;
    }
    return json(std::string(5000, 'x'));
  });
  auto client = translate::makeHttpClient(2s, "agent/1");
  translate::httpRequest req;
  req.url = s.origin() + "/moved";
  req.maxBody = 1000;
  translate::httpResponse resp;
  // An empty string means no error, and cutting the body at the cap is not one: 1000 of the 5000
  // bytes are kept.
  EXPECT_EQ(client->send(req, resp), "");
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, std::string(1000, 'x'));  // only the final answer's body, cut at the cap
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/big");
  // The request made for the redirect has to carry the agent name as well.
  for (auto& q : reqs) EXPECT_EQ(q.header("User-Agent"), "agent/1");
}

}  // namespace
