#include "notify/channel_deliveries.h"

#include <algorithm>
#include <utility>

#include "notify/apprise.h"

namespace vellora {

ChannelDeliveries::ChannelDeliveries(std::string apprise_program, const Clock& clock,
                                     DeliveryLimits limits)
    : program_(std::move(apprise_program)),
      clock_(clock),
      limits_(limits),
      thread_([this] { Serve(); }) {}

ChannelDeliveries::~ChannelDeliveries() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  canceller_.Cancel();
  changed_.notify_all();
  thread_.join();
}

void ChannelDeliveries::SetChannels(const ChannelSettings& settings) {
  const std::lock_guard lock(mutex_);
  channels_ = settings;
}

ChannelSettings ChannelDeliveries::Channels() const {
  const std::lock_guard lock(mutex_);
  return channels_;
}

bool ChannelDeliveries::HasAddresses() const {
  const std::lock_guard lock(mutex_);
  return !channels_.addresses.empty();
}

bool ChannelDeliveries::EveryAlert() const {
  const std::lock_guard lock(mutex_);
  return channels_.every_alert;
}

void ChannelDeliveries::Send(const ChannelAlert& alert) {
  {
    const std::lock_guard lock(mutex_);
    if (queue_.size() >= limits_.queue_length && !queue_.empty()) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back({alert, false, std::chrono::steady_clock::now()});
  }
  changed_.notify_all();
}

std::map<std::string, AddressDelivery> ChannelDeliveries::LastDeliveries() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

std::uint64_t ChannelDeliveries::DroppedAlerts() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

std::uint64_t ChannelDeliveries::Attempts() const {
  const std::lock_guard lock(mutex_);
  return attempts_;
}

void ChannelDeliveries::SetOnAttempt(std::function<void()> on_attempt) {
  const std::lock_guard lock(mutex_);
  on_attempt_ = std::move(on_attempt);
}

bool ChannelDeliveries::WaitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return queue_.empty() && !delivering_; });
}

void ChannelDeliveries::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    // The first alert that is due, in the order they came; a retry waits for its time.
    const auto now = std::chrono::steady_clock::now();
    const auto due = std::find_if(queue_.begin(), queue_.end(),
                                  [now](const Waiting& waiting) { return waiting.due <= now; });
    if (due == queue_.end()) {
      if (queue_.empty()) {
        changed_.wait(lock);
      } else {
        const auto next =
            std::min_element(queue_.begin(), queue_.end(),
                             [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
        changed_.wait_until(lock, next->due);
      }
      continue;
    }
    Waiting waiting = std::move(*due);
    queue_.erase(due);
    const std::vector<Text> addresses = channels_.addresses;
    // No address any more: the alert has nowhere to go.
    if (addresses.empty()) {
      changed_.notify_all();
      continue;
    }
    delivering_ = true;
    lock.unlock();
    const AppriseOutcome outcome =
        RunApprise(program_, addresses, waiting.alert, limits_.time_limit, &canceller_);
    const LocalDateTime at = clock_.Now();
    lock.lock();
    delivering_ = false;
    if (stopping_) return;
    ++attempts_;
    for (const Text& address : addresses)
      last_[address.Bytes()] = {at, outcome.sent, outcome.reason};
    if (!outcome.sent && !waiting.retry) {
      if (queue_.size() >= limits_.queue_length) {
        queue_.pop_front();
        ++dropped_;
      }
      queue_.push_back(
          {std::move(waiting.alert), true, std::chrono::steady_clock::now() + limits_.retry_after});
    }
    const std::function<void()> on_attempt = on_attempt_;
    lock.unlock();
    if (on_attempt) on_attempt();
    lock.lock();
    changed_.notify_all();
  }
}

}  // namespace vellora
