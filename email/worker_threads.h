// The handles of an email object's worker threads. Workers are not waited
// for while the object lives (the busy count tells the application about
// them), but their handles are kept so that finished threads are reaped
// and, when the object is destroyed, the last ones are joined: no thread
// still runs the plug-in's code after DestroyRunObject has returned, so the
// host may unload the library at any time after it.
//
// Thread safety: the host's thread only (workers touch only their own done
// flag).
#ifndef EMAIL_WORKER_THREADS_H_
#define EMAIL_WORKER_THREADS_H_

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace email {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  // Joins every thread. REQUIRES: their work is done or about to be.
  ~WorkerThreads() { JoinAll(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts `body` on a new thread and keeps its handle; joins the threads
  // that have finished meanwhile. Throws what std::thread throws when no
  // thread can be started (`body` is then released unrun).
  void Start(std::function<void()> body);
  // Joins every thread that has finished.
  void JoinFinished();
  // Joins every thread.
  void JoinAll();
  // Handles kept (running or finished but not yet joined).
  size_t size() const { return threads_.size(); }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> threads_;
};

}  // namespace email

#endif  // EMAIL_WORKER_THREADS_H_
