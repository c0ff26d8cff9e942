#include "email/worker_threads.h"

#include <utility>

namespace email {

SessionWorker::~SessionWorker() {
  Clear();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SessionWorker::Post(std::function<void()> work) {
  if (!thread_.joinable()) thread_ = std::thread([this]() { Run(); });
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(work));
    busy_->fetch_add(1);
  }
  wake_.notify_one();
}

void SessionWorker::Clear() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(lock_);
    dropped.swap(queue_);
    busy_->fetch_sub(static_cast<int32_t>(dropped.size()));
  }
  // `dropped` releases the work items outside the lock.
}

bool SessionWorker::Busy() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_ || !queue_.empty();
}

void SessionWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this]() { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    hold.unlock();
    work();  // the work catches its own failures
    work = nullptr;
    hold.lock();
    running_ = false;
    busy_->fetch_sub(1);
  }
}

}  // namespace email
