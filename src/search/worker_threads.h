#pragma once

// The pool of threads that the HTTP exchanges run on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vellora {

// The threads that run exchanges. Each exchange has a thread to itself while it runs; a thread
// that has finished one waits a while for the next instead of ending, because starting a thread
// (and the fresh memory its first transfer touches) costs more here than a whole loopback
// transfer. The process's pool is never destroyed: a worker may still be letting go while the
// process exits.
class WorkerThreads {
 public:
  // `reuse_grace`: how long Start waits for a busy worker to come back before it starts a
  // thread of its own.
  explicit WorkerThreads(std::chrono::milliseconds reuse_grace) : reuse_grace_(reuse_grace) {}
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  static WorkerThreads& Get();

  // Runs `job` on an idle thread, or on a new one when none is idle. False when no thread
  // could be started.
  bool Start(std::function<void()> job);
  // Called by a job on its thread once its result is delivered: the rest is letting go, and
  // Start may wait up to the grace for this thread rather than start another.
  void LettingGo();
  int Busy();
  bool WaitUntilNoneBusy(std::chrono::milliseconds limit);

 private:
  static constexpr auto kIdleLimit = std::chrono::seconds(30);

  void Serve();

  const std::chrono::milliseconds reuse_grace_;
  std::mutex mutex_;
  std::condition_variable job_added_;
  std::condition_variable job_ended_;
  std::condition_variable went_idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  int busy_ = 0;
  int letting_go_ = 0;
};

}  // namespace vellora
