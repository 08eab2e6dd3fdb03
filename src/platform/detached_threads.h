#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vellora {

// Threads that nobody joins, counted so that their owner can wait a while for them to end.
// Copies count the same threads, and a thread keeps the count alive, so the owner may go first.
class DetachedThreads {
 public:
  // Runs `body` on a new thread and returns at once; when no thread can be made, nothing runs.
  void Start(std::function<void()> body) const;
  // True once no thread started through this count runs (threads started by those threads
  // included); false when `limit` passed first.
  bool WaitUntilNone(std::chrono::milliseconds limit) const;

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
  };
  static void Release(Count& count);
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

}  // namespace vellora
