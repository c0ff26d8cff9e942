/*
 * Each worker sets a shared flag as its last step, and Start first joins the flagged ones, so
 * finished handles do not pile up.
 */
#include "email/worker_threads.h"

#include <utility>

namespace email {

void WorkerThreads::Start(std::function<void()> body) {
  JoinFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Growing later could throw, and destroying the handle of a joinable std::thread terminates the
  // process.
  threads_.reserve(threads_.size() + 1);  // no reallocation after the start
  std::thread thread(
      [done](std::function<void()> mine) {
        mine();
        mine = nullptr;
        done->store(true);
      },
      std::move(body));
  threads_.push_back(Worker{std::move(thread), std::move(done)});
}

void WorkerThreads::JoinFinished() {
  size_t kept = 0;
  for (size_t i = 0; i < threads_.size(); ++i) {
    if (threads_[i].done->load()) {
      threads_[i].thread.join();
    } else {
      // Moving a joinable thread's handle onto itself would terminate the process.
      if (kept != i) threads_[kept] = std::move(threads_[i]);
      ++kept;
    }
  }
  threads_.resize(kept);
}

void WorkerThreads::JoinAll() {
  for (Worker& worker : threads_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  threads_.clear();
}

}  // namespace email
