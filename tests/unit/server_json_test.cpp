// The JSON convention of the local server's answers and bodies, and the random secrets.
#include <gtest/gtest.h>

#include <set>

#include "server/json.h"
#include "server/random.h"

namespace {

TEST(ServerWriteJSON, BytesAsWritten) {
  using nlohmann::json;
  using nlohmann::ordered_json;
  struct Case {
    const char* why;
    std::string written;
    const char* bytes;
    // clang-format off
  } cases[] = {
      {"map keys in byte order, markup characters escaped",
       server::encodeJSON(json{{"b", 1}, {"a", "x<y>&z"}}), R"({"a":"x\u003cy\u003e\u0026z","b":1})"},
      // clang-format on
      {"byte order: capitals, then small letters, then UTF-8 lead bytes",
       server::encodeJSON(json{{"é", 3}, {"a", 2}, {"Z", 1}, {"B", 0}}),
       "{\"B\":0,\"Z\":1,\"a\":2,\"\xc3\xa9\":3}"},
      {"ordered objects keep their own order",
       server::encodeJSON(ordered_json{{"type", "keys"}, {"on", true}}), R"({"type":"keys","on":true})"},
      {"escaping reaches nested strings and keys", server::encodeJSON(json{{"<k>", json::array({"&", 1.5})}}),
       R"({"\u003ck\u003e":["\u0026",1.5]})"},
      {"other text stays UTF-8", server::encodeJSON(json{{"t", "\xe0\xb2\x95"}}), "{\"t\":\"\xe0\xb2\x95\"}"},
      {"text that is not UTF-8 is replaced, not fatal", server::encodeJSON(json{{"t", "a\xff"}}),
       "{\"t\":\"a\xef\xbf\xbd\"}"},
      {"quotes and control characters escaped as JSON does", server::encodeJSON(json{{"t", "\"\n"}}),
       R"({"t":"\"\n"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.bytes) << c.why;
}

TEST(ServerWriteJSON, StatusTypeAndLineFeed) {
  httplib::Response w;
  w.set_header("Content-Type", "text/plain");
  server::writeJSON(w, 502, nlohmann::json{{"error", "offline"}});
  EXPECT_EQ(w.status, 502);
  EXPECT_EQ(w.get_header_value_count("Content-Type"), 1u);
  EXPECT_EQ(w.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"error\":\"offline\"}\n");
}

TEST(ServerBody, CapsAndBadBodiesCountAsEmpty) {
  const std::string exact = R"({"lang":"kn"})";  // 13 bytes
  struct Case {
    std::string body;
    std::size_t cap;
    const char* lang;
  } cases[] = {
      {exact, exact.size(), "kn"},                  // a body of exactly the cap is read
      {exact + " ", exact.size(), ""},              // one byte over is empty, even if it would parse
      {R"({"lang":)", 100, ""},                     // malformed
      {R"(["kn"])", 100, ""},                       // not an object
      {R"({"lang":"kn"} {"lang":"hi"})", 100, ""},  // more than one value
      {"", 100, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server::bodyString(server::decodeBody(c.body, c.cap), "lang"), c.lang) << c.body;
}

TEST(ServerBody, KeysIgnoreAsciiCaseOnly) {
  struct Case {
    const char* body;
    const char* keys;
  } cases[] = {
      {R"({"KEYS":"x"})", "x"},
      {R"({"kEyS":"x"})", "x"},
      {R"({"Keys":"a","keys":"b"})", "b"},  // an exact match wins
      {"{\"\xe2\x84\xaa"
       "eys\":\"x\"}",
       ""},                   // KELVIN SIGN is not a K here
      {R"({"keys":5})", ""},  // another type counts as absent
  };
  for (const Case& c : cases)
    EXPECT_EQ(server::bodyString(server::decodeBody(c.body, 4096), "keys"), c.keys) << c.body;
}

TEST(ServerBody, OptionalBooleansTellAbsentFromFalse) {
  struct Case {
    const char* body;
    std::optional<bool> on;
  } cases[] = {
      {R"({"on":false})", false},       {R"({"ON":true})", true},           {R"({})", std::nullopt},
      {R"({"on":null})", std::nullopt}, {R"({"on":"true"})", std::nullopt}, {R"({"on":0})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server::bodyBool(server::decodeBody(c.body, 4096), "on"), c.on) << c.body;
}

TEST(ServerRandHex, LowerHexOfFreshBytes) {
  EXPECT_EQ(server::randHex(0), "");
  std::string a = server::randHex(16), b = server::randHex(16);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // Over many bytes every digit turns up as a high half and as a low half.
  std::string many = server::randHex(4096);
  ASSERT_EQ(many.size(), 8192u);
  std::set<char> high, low;
  for (std::size_t i = 0; i < many.size(); i += 2) {
    high.insert(many[i]);
    low.insert(many[i + 1]);
  }
  const std::set<char> digits{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(high, digits);
  EXPECT_EQ(low, digits);
}

}  // namespace
