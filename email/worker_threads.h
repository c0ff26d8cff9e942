// The worker threads of an email object: one per session (SMTP and POP3),
// each taking that session's long actions in the order they were issued.
//
// A session's thread starts when its first action is queued and then waits
// for more until the object is destroyed, so however many actions an
// application issues, an object runs at most two threads. The object's
// busy count (EmailObject::busyCount) counts actions queued or running; the
// threads-running condition is true until both queues are empty. Clearing
// a queue (abort, destroy) drops the actions that have not begun.
//
// No thread still runs the plug-in's code once ~WorkerThreads has returned,
// so the host may unload the library at any time after DestroyRunObject.
//
// Thread safety: Post, Clear and the destructor on the host's thread; the
// queued work runs on the session's thread.
#ifndef EMAIL_WORKER_THREADS_H_
#define EMAIL_WORKER_THREADS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace email {

// One session's queue and thread.
class SessionWorker {
 public:
  // `busy` counts the actions queued or running; it outlives the worker.
  explicit SessionWorker(std::atomic<int32_t>* busy) : busy_(busy) {}
  // Drops what has not begun, lets the running action end and joins the
  // thread. REQUIRES: the running action is ending (its session cancelled).
  ~SessionWorker();
  SessionWorker(const SessionWorker&) = delete;
  SessionWorker& operator=(const SessionWorker&) = delete;

  // Queues `work` after everything queued before and counts it busy;
  // starts the thread on first use. Throws what std::thread throws when no
  // thread can be started (the work is then released unrun and not counted).
  void Post(std::function<void()> work);
  // Drops every action that has not begun (each is released unrun and no
  // longer counted).
  void Clear();
  // True while an action is queued or running.
  bool Busy() const;

 private:
  void Run();

  std::atomic<int32_t>* const busy_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // guarded by lock_
  bool running_ = false;                     // an action is under way; guarded by lock_
  bool stopping_ = false;                    // guarded by lock_
  std::thread thread_;                       // host's thread only
};

class WorkerThreads {
 public:
  explicit WorkerThreads(std::atomic<int32_t>* busy) : smtp(busy), pop3(busy) {}
  SessionWorker smtp;
  SessionWorker pop3;
};

}  // namespace email

#endif  // EMAIL_WORKER_THREADS_H_
