#include "server/pool.h"

#include <chrono>
#include <thread>

namespace server {

growingPool::growingPool(std::size_t keep, std::size_t most) : keep_(keep), most_(most < 1 ? 1 : most) {}

growingPool::~growingPool() { shutdown(); }

void growingPool::enqueue(std::function<void()> fn) {
  std::unique_lock lk(lock_);
  jobs_.push_back(std::move(fn));
  if (idle_ >= jobs_.size()) {
    wake_.notify_one();
    return;
  }
  if (threads_ >= most_ || stopping_) return;  // a thread that finishes takes it
  ++threads_;
  // Detached: shutdown waits on the count instead, so threads that retire need nobody to join.
  std::thread([this] { work(); }).detach();
}

void growingPool::work() {
  std::unique_lock lk(lock_);
  for (;;) {
    ++idle_;
    bool got = wake_.wait_for(lk, std::chrono::seconds(60), [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!jobs_.empty()) {
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lk.unlock();
      fn();
      fn = nullptr;  // the task's captures go before the lock is taken again
      lk.lock();
      continue;
    }
    if (stopping_ || (!got && threads_ > keep_)) break;
  }
  --threads_;
  ended_.notify_all();
  // Only the unlock follows: shutdown cannot see the count reach 0 before it, so the pool outlives it.
}

void growingPool::shutdown() {
  std::unique_lock lk(lock_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lk, [this] { return threads_ == 0; });
}

}  // namespace server
