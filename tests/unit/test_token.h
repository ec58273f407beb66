#pragma once
// The token the tests' local servers ask for, and clients that carry it as the program's own
// tools do.
#include <httplib.h>

#include "server/server.h"
#include "server/token.h"

namespace testing_http {

inline constexpr const char* kTestToken = "5e11e3c0ffee5e11e3c0ffee5e11e3c0ffee5e11e3c0ffee5e11e3c0ffee5e11";

inline server::listenPlace tokenPlace() {
  server::listenPlace where;
  where.token = kTestToken;
  return where;
}

inline httplib::Client tokenClient(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{server::kTokenHeader, kTestToken}});
  return c;
}

}  // namespace testing_http
