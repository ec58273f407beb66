#pragma once
// The local server's tasks. Every open event stream and every idle keep-alive connection holds
// one task for as long as it lasts, so a fixed pool would stop answering once enough pages are
// open; this pool grows a thread whenever no idle one is free and lets the extra ones go after a
// quiet minute.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace server {

class growingPool : public httplib::TaskQueue {
 public:
  // keep: threads that stay when idle; most: the ceiling, past which tasks wait for a thread.
  growingPool(std::size_t keep, std::size_t most);
  ~growingPool() override;
  void enqueue(std::function<void()> fn) override;
  // Runs the tasks still queued, then waits for every thread to end.
  void shutdown() override;

 private:
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t keep_;
  std::size_t most_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace server
