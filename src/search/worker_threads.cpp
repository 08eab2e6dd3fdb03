#include "search/worker_threads.h"

#include <system_error>
#include <thread>

namespace vellora {

WorkerThreads& WorkerThreads::Get() {
  static WorkerThreads* const threads = new WorkerThreads(std::chrono::milliseconds(100));
  return *threads;
}

bool WorkerThreads::Start(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  // A worker whose waiter already has its answer is letting go of its connection and is idle a
  // moment later: waiting for it keeps one thread for a whole cycle instead of starting another
  // whenever that worker is slow to get back. A worker still in its transfer (the exchange this
  // one is nested in) is not waited for.
  if (idle_ <= jobs_.size() && letting_go_ > 0) {
    went_idle_.wait_for(lock, reuse_grace_, [this] { return idle_ > jobs_.size(); });
  }
  jobs_.push_back(std::move(job));
  ++busy_;
  if (idle_ >= jobs_.size()) {
    job_added_.notify_one();
    return true;
  }
  try {
    std::thread([this] { Serve(); }).detach();
  } catch (const std::system_error&) {
    jobs_.pop_back();
    --busy_;
    return false;
  }
  return true;
}

namespace {
thread_local bool letting_go_here = false;
}  // namespace

void WorkerThreads::LettingGo() {
  std::lock_guard lock(mutex_);
  if (letting_go_here) return;
  letting_go_here = true;
  ++letting_go_;
}

int WorkerThreads::Busy() {
  std::lock_guard lock(mutex_);
  return busy_;
}

bool WorkerThreads::WaitUntilNoneBusy(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return job_ended_.wait_for(lock, limit, [this] { return busy_ == 0; });
}

void WorkerThreads::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    went_idle_.notify_all();
    const bool got_job = job_added_.wait_for(lock, kIdleLimit, [this] { return !jobs_.empty(); });
    --idle_;
    if (!got_job) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before it counts as ended
    lock.lock();
    if (letting_go_here) {
      letting_go_here = false;
      --letting_go_;
    }
    --busy_;
    job_ended_.notify_all();
  }
}

}  // namespace vellora
