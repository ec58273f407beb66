// The connectivity probe: three connection attempts at once, the first that opens decides.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "translate/endpoints.h"
#include "translate/tcp.h"
#include "translate/translate.h"

namespace translate {
namespace {

constexpr std::chrono::milliseconds kProbeTimeout{2500};

// Every probe reports exactly once; the caller stops listening at the first success.
struct probeBox {
  std::mutex m;
  std::condition_variable cv;
  int reported = 0;
  bool up = false;
};

}  // namespace

bool internetUp() {
  std::vector<std::string> probes = currentEndpoints()->probes;
  auto box = std::make_shared<probeBox>();
  int started = 0;
  for (const std::string& entry : probes) {
    hostPort hp;
    if (!splitHostPort(entry, hp)) continue;
    try {
      std::thread([box, hp] {
        bool ok = tcpConnect(hp.host, hp.port, kProbeTimeout);
        std::lock_guard<std::mutex> lock(box->m);
        ++box->reported;
        box->up = box->up || ok;
        box->cv.notify_all();
      }).detach();
      ++started;
    } catch (const std::system_error&) {
      // No thread for this probe: it counts as failed.
    }
  }
  std::unique_lock<std::mutex> lock(box->m);
  // A name look-up can outlast the connect time-out; the answer does not wait for it.
  box->cv.wait_for(lock, kProbeTimeout + std::chrono::milliseconds(250),
                   [&] { return box->up || box->reported == started; });
  return box->up;
}

}  // namespace translate
