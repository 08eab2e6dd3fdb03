#include "platform/detached_threads.h"

#include <system_error>
#include <thread>

namespace vellora {

void DetachedThreads::Release(Count& count) {
  {
    std::lock_guard lock(count.mutex);
    --count.running;
  }
  count.ended.notify_all();
}

void DetachedThreads::Start(std::function<void()> body) const {
  {
    std::lock_guard lock(count_->mutex);
    ++count_->running;
  }
  try {
    std::thread([count = count_, body = std::move(body)]() mutable {
      body();
      // What the body holds goes before the owner may learn that the thread has ended.
      body = nullptr;
      Release(*count);
    }).detach();
  } catch (const std::system_error&) {
    Release(*count_);
  }
}

bool DetachedThreads::WaitUntilNone(std::chrono::milliseconds limit) const {
  std::unique_lock lock(count_->mutex);
  return count_->ended.wait_for(lock, limit, [this] { return count_->running == 0; });
}

}  // namespace vellora
