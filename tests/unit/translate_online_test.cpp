// The connectivity probe against local ports, and the settings record's override file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/unit/fake_http.h"
#include "translate/endpoints.h"
#include "translate/translate.h"

namespace {

// Checks the reachability probe against ports on this machine, and how the endpoints record is
// built from JSON overrides, from a file named by an environment variable and from address
// strings. Only the probe test needs the fixture, because it installs a record with use() before
// asking internetUp(). The other tests look at returned records directly and install nothing.
class TranslateOnline : public fake::localServices {};

TEST_F(TranslateOnline, UpWhileAnyProbeTargetListens) {
  // One listener serves all the cases, while `closed` asks for a closed port afresh on each call.
  fake::server listening([](const fake::request&) { return fake::json("{}"); });
  const std::string open = "127.0.0.1:" + std::to_string(listening.port());
  auto closed = [] { return "127.0.0.1:" + std::to_string(fake::closedPort()); };
  // clang-format off
  struct Case { std::vector<std::string> probes; bool up; } cases[] = {
      {{open, closed(), closed()}, true},
      {{closed(), closed(), open}, true},
      {{closed(), closed(), closed()}, false},
      {{}, false},
  };
  // clang-format on
  for (auto& c : cases) {
    translate::endpoints e = fake::nowhere();
    e.probes = c.probes;
    use(e);
    // The listener stands first in one case and last in another, so looking at a single position
    // would fail. An empty list counts as down.
    EXPECT_EQ(translate::internetUp(), c.up) << ::testing::PrintToString(c.probes);
  }
}

TEST(TranslateEndpoints, OverridesReplaceMembersOneByOne) {
  translate::endpoints e = translate::applyOverrides(translate::endpoints{}, R"({
    "google": "http://127.0.0.1:1",
    "lingvaHosts": ["http://127.0.0.1:2", 5, "http://127.0.0.1:3"],
    "myMemoryEmail": "me@example.org",
    "probes": ["127.0.0.1:4"],
    "timeoutMs": 250,
    "myMemory": 7
  })");
  // An untouched record to compare with, so an absent or wrongly typed member is seen to keep its
  // default.
  translate::endpoints d;
  EXPECT_EQ(e.google, "http://127.0.0.1:1");
  EXPECT_EQ(e.google2, d.google2);  // absent: default
  // The 5 is dropped and the strings around it keep their order. The list replaces the default one
  // instead of adding to it.
  EXPECT_EQ(e.lingvaHosts, (std::vector<std::string>{"http://127.0.0.1:2", "http://127.0.0.1:3"}));
  EXPECT_EQ(e.myMemory, d.myMemory);  // wrong type: default
  EXPECT_EQ(e.myMemoryEmail, "me@example.org");
  EXPECT_EQ(e.probes, std::vector<std::string>{"127.0.0.1:4"});
  EXPECT_EQ(e.timeoutMs, 250);
  // Comparing with `d` would still pass if a default changed, so these literals pin the defaults
  // themselves.
  EXPECT_EQ(d.timeoutMs, 9000);
  EXPECT_EQ(d.lingvaHosts.size(), 4u);
  EXPECT_EQ(d.probes.size(), 3u);
}

TEST(TranslateEndpoints, EnvironmentFileIsReadAndABrokenOneContactsNothing) {
  // The process id keeps test processes running side by side from sharing the file.
  const auto path =
      std::filesystem::temp_directory_path() / ("qolu-services-" + std::to_string(::getpid()) + ".json");
  { std::ofstream(path) << R"({"google2":"http://127.0.0.1:9","probes":["127.0.0.1:9"]})"; }
  ::setenv(translate::kServicesVariable, path.c_str(), 1);
  translate::endpoints e = translate::endpointsFromEnvironment();
  EXPECT_EQ(e.google2, "http://127.0.0.1:9");
  EXPECT_EQ(e.probes, std::vector<std::string>{"127.0.0.1:9"});
  EXPECT_EQ(e.google, translate::endpoints{}.google);

  // Valid JSON that is not an object, a cut-off object and an empty file. Each gives empty
  // addresses, not the defaults, so a mistyped override can't send traffic to the real services.
  for (const char* broken : {"[1,2]", "{\"google\":", ""}) {
    // The temporary stream truncates the old contents and closes at the end of the statement, so
    // the text is on disk before it is read.
    std::ofstream(path) << broken;
    translate::endpoints n = translate::endpointsFromEnvironment();
    EXPECT_TRUE(n.google.empty() && n.google2.empty() && n.myMemory.empty() && n.lingvaHosts.empty() &&
                n.probes.empty())
        << broken;
  }
  // The variable still names the path, so a missing file is treated like a broken one. Only an
  // unset variable brings the defaults back.
  std::filesystem::remove(path);
  translate::endpoints missing = translate::endpointsFromEnvironment();
  EXPECT_TRUE(missing.google.empty() && missing.probes.empty());
  ::unsetenv(translate::kServicesVariable);
  EXPECT_EQ(translate::endpointsFromEnvironment().google, translate::endpoints{}.google);
}

TEST(TranslateEndpoints, SplitsOriginsAndProbes) {
  // Parsed only, never contacted: the names and addresses outside 127.0.0.1 are reserved for
  // documentation (.example, 192.0.2.0/24, 2001:db8::/32).
  // clang-format off
  struct Case { const char* in; bool origin; bool ok; const char* host; int port; } cases[] = {
      {"https://lingva.example", true, true, "lingva.example", 443},
      {"http://127.0.0.1:8080", true, true, "127.0.0.1", 8080},
      {"http://[::1]:81", true, true, "::1", 81},
      {"http://user@127.0.0.1", true, false, "", 0},  // no credentials in a service address
      {"ftp://x", true, false, "", 0},
      {"192.0.2.1:443", false, true, "192.0.2.1", 443},
      {"[2001:db8::1]:443", false, true, "2001:db8::1", 443},
      {"192.0.2.2", false, false, "", 0},
      {"h:70000", false, false, "", 0},
  };
  // clang-format on
  for (auto& c : cases) {
    translate::hostPort hp;
    bool ok = c.origin ? translate::splitOrigin(c.in, hp) : translate::splitHostPort(c.in, hp);
    EXPECT_EQ(ok, c.ok) << c.in;
    // The empty host and port 0 in the failing rows are fillers and are not compared. In the good
    // rows a missing port comes from the scheme (https gives 443) and IPv6 brackets are stripped.
    if (ok) {
      EXPECT_EQ(hp.host, c.host) << c.in;
      EXPECT_EQ(hp.port, c.port) << c.in;
    }
  }
}

}  // namespace
