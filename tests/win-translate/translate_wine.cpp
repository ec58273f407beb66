// The WinHTTP client and the Winsock probe under Wine, against a local fake named by
// QOLU_SERVICES (see translate_wine.sh). Prints one line per check: "ok NAME" or "FAIL NAME ...".
#include <cstdio>
#include <string>

#include "translate/endpoints.h"
#include "translate/http.h"
#include "translate/translate.h"

namespace {
int failures = 0;
// A failed check only adds to the count and the run goes on, so one run reports every broken case;
// detail is printed for failures alone.
void check(bool ok, const char* name, const std::string& detail = {}) {
  std::printf("%s %s %s\n", ok ? "ok" : "FAIL", name, ok ? "" : detail.c_str());
  if (!ok) ++failures;
}
}  // namespace

int main() {
  // Runs before the first request, so a wrong setting ends the program with 2, distinct from the 1
  // for failed checks. The prefix must match at position 0 and includes the colon, so a longer
  // host name starting with the same digits is refused.
  for (const std::string& o :
       {translate::currentEndpoints()->google, translate::currentEndpoints()->myMemory})
    if (o.rfind("http://127.0.0.1:", 0) != 0) {
      std::printf("FAIL refusing a service address that is not 127.0.0.1\n");
      return 2;
    }
  translate::result g = translate::translateGoogle("Hello world & more", "auto", "kn");
  // The request said "auto", so source must carry the detected language.
  check(
      g.ok() &&
          g.text == "\xe0\xb2\xa8\xe0\xb2\xae\xe0\xb2\xb8\xe0\xb3\x8d\xe0\xb2\x95\xe0\xb2\xbe\xe0\xb2\xb0" &&
          g.source == "en",
      "google", g.error);
  translate::result l = translate::translateLingva("a/b c", "", "kn");
  check(l.ok() && l.text == "lingva-ok", "lingva", l.error);
  translate::result m = translate::translateMyMemory("hello", "en", "kn");
  // Joins error and text so that an unexpected answer shows up too.
  check(!m.ok() && m.error == "mymemory unavailable", "mymemory-no-answer", m.error + "|" + m.text);
  translate::result f = translate::translateLingva("fail", "en", "kn");
  check(!f.ok() && f.error == "503 Service Unavailable", "status-line", f.error);
  translate::result slow = translate::translateGoogle2("slow", "en", "kn");
  // Any error wording passes; only a successful answer fails.
  check(!slow.ok(), "timeout", slow.error);
  check(translate::internetUp(), "probe-open");
  return failures == 0 ? 0 : 1;
}
