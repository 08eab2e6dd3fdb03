/*
 * A queue of channel alerts, served by one worker thread that waits on changed_ until an alert is
 * due. Send and Withdraw change the queue under mutex_. Serve takes each due alert and picks its
 * addresses; DeliverRound runs Apprise with the lock released, and Record then notes each
 * address's outcome, reports the alert once, and queues the failed addresses for a retry. The
 * destructor sets stopping_ and cancels the running Apprise.
 */
#include "notify/channel_deliveries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "notify/apprise.h"

namespace vellora {
namespace {

// Fares closer than this are the same news.
constexpr double kSameFare = 1e-7;

// Absorbs rounding, so 199.0 and 199.00000001 are the same news.
bool SameFare(double a, double b) { return std::fabs(a - b) <= kSameFare; }

std::chrono::milliseconds RetryWait(const std::vector<std::chrono::milliseconds>& waits,
                                    std::size_t retries) {
  if (waits.empty()) return {};
  // Past the list's end the last wait repeats: with the defaults of 1, 5, 15 and 60 minutes, the
  // fourth and every later retry waits 60 minutes.
  return waits[std::min(retries, waits.size() - 1)];
}

}  // namespace

ChannelDeliveries::ChannelDeliveries(std::string apprise_program, const Clock& clock,
                                     DeliveryLimits limits)
    : program_(std::move(apprise_program)),
      clock_(clock),
      limits_(std::move(limits)),
      thread_([this] { Serve(); }) {}

// stopping_ is set under the lock so that TakeDue sees it when it wakes. The cancel ends any
// running Apprise, so join does not wait out the time limit.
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

void ChannelDeliveries::Send(const std::string& route, double fare, const ChannelAlert& alert) {
  {
    const std::lock_guard lock(mutex_);
    // The same news on its way or waiting for its retry is not sent twice.
    if (delivering_ == route && !withdrawn_ && SameFare(delivering_fare_, fare)) return;
    const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                      [&](const Waiting& w) { return w.route == route; });
    // Replacing a waiting retry also drops its retry count, first attempt and failed-address set:
    // the new alert starts over for every saved address.
    if (waiting != queue_.end()) {
      if (SameFare(waiting->fare, fare)) return;
      queue_.erase(waiting);
    }
    Queue({route, fare, alert, std::nullopt, 0, Steady::now(), std::nullopt, false});
  }
  changed_.notify_all();
}

void ChannelDeliveries::Withdraw(const std::string& route) {
  const std::lock_guard lock(mutex_);
  for (const Waiting& waiting : queue_) {
    // will_retry clears for the retry's addresses; their sent flag and reason stay.
    if (waiting.route != route || !waiting.pending) continue;
    for (const std::string& address : *waiting.pending) {
      if (const auto last = last_.find(address); last != last_.end())
        last->second.will_retry = false;
    }
  }
  std::erase_if(queue_, [&](const Waiting& waiting) { return waiting.route == route; });
  std::erase_if(delivered_, [&](const DeliveredAlert& alert) { return alert.route == route; });
  // The running round cannot be stopped; this flag only keeps Record from reporting it or queueing
  // its retry.
  if (delivering_ == route) withdrawn_ = true;
  changed_.notify_all();
}

std::vector<DeliveredAlert> ChannelDeliveries::TakeDelivered() {
  const std::lock_guard lock(mutex_);
  return std::exchange(delivered_, {});
}

void ChannelDeliveries::Queue(Waiting waiting) {
  // The !queue_.empty() check means a queue_length of 0 still holds one alert, each new one
  // evicting the last.
  if (queue_.size() >= limits_.queue_length && !queue_.empty()) {
    queue_.pop_front();
    ++dropped_;
  }
  queue_.push_back(std::move(waiting));
}

std::map<std::string, AddressDelivery> ChannelDeliveries::LastDeliveries() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

std::vector<int> ChannelDeliveries::FailingRows() const {
  const std::lock_guard lock(mutex_);
  std::vector<int> rows;
  for (std::size_t i = 0; i < channels_.addresses.size(); ++i) {
    const auto last = last_.find(channels_.addresses[i].Bytes());
    // Rows follow the saved list as it stands, so a duplicate address shows on both of its rows,
    // and an address with no delivery yet does not count as failing.
    if (last != last_.end() && !last->second.sent) rows.push_back(static_cast<int>(i) + 1);
  }
  return rows;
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
  return changed_.wait_for(lock, limit,
                           [this] { return queue_.empty() && !delivering_.has_value(); });
}

std::vector<AppriseOutcome> ChannelDeliveries::DeliverToEach(const ChannelAlert& alert,
                                                             const std::vector<Text>& addresses) {
  std::vector<AppriseOutcome> outcomes(addresses.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic increment gives each index to exactly one thread, and each outcome goes to its
    // own slot.
    for (std::size_t i = next++; i < addresses.size(); i = next++) {
      outcomes[i] = RunApprise(program_, addresses[i], alert, limits_.time_limit, &canceller_);
    }
  };
  std::vector<std::thread> helpers;
  // Serve calls this only with at least one address, so the upper bound is never below 1. With
  // parallel 4 and 2 addresses, one helper runs beside the calling thread.
  const std::size_t parallel = std::clamp<std::size_t>(limits_.parallel, 1, addresses.size());
  for (std::size_t i = 1; i < parallel; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return outcomes;
}

void ChannelDeliveries::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<Waiting> waiting = TakeDue(lock);
    if (!waiting) return;
    const std::vector<Text> addresses = AddressesFor(*waiting);
    // No address any more: the alert has nowhere to go.
    if (addresses.empty()) {
      changed_.notify_all();
      continue;
    }
    if (!DeliverRound(lock, std::move(*waiting), addresses)) return;
    // The callback is copied under the lock and called without it, so it may call this object's
    // locking methods.
    const std::function<void()> on_attempt = on_attempt_;
    lock.unlock();
    if (on_attempt) on_attempt();
    lock.lock();
    changed_.notify_all();
  }
}

std::optional<ChannelDeliveries::Waiting> ChannelDeliveries::TakeDue(
    std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (stopping_) return std::nullopt;
    // The first alert that is due, in the order they came; a retry waits for its time.
    const auto now = Steady::now();
    const auto due = std::find_if(queue_.begin(), queue_.end(),
                                  [now](const Waiting& waiting) { return waiting.due <= now; });
    if (due != queue_.end()) {
      Waiting waiting = std::move(*due);
      queue_.erase(due);
      // Set only on the first take, so give_up_after counts from the first attempt across all
      // retries.
      if (!waiting.first_attempt) waiting.first_attempt = now;
      return waiting;
    }
    // Either wait may wake early; the loop works out again what is due. A Send wakes it through
    // changed_.
    if (queue_.empty()) {
      changed_.wait(lock);
    } else {
      const auto next =
          std::min_element(queue_.begin(), queue_.end(),
                           [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
      changed_.wait_until(lock, next->due);
    }
  }
}

std::vector<Text> ChannelDeliveries::AddressesFor(const Waiting& waiting) const {
  // Each saved address once; a retry only those that failed and are still saved.
  std::vector<Text> addresses;
  std::set<std::string> seen;
  for (const Text& address : channels_.addresses) {
    // Matching is by the address bytes, so an address edited in the settings is left out of the
    // retry.
    if (waiting.pending && !waiting.pending->contains(address.Bytes())) continue;
    if (seen.insert(address.Bytes()).second) addresses.push_back(address);
  }
  return addresses;
}

bool ChannelDeliveries::DeliverRound(std::unique_lock<std::mutex>& lock, Waiting waiting,
                                     const std::vector<Text>& addresses) {
  // Lets Send skip the same news while the lock is released for the runs.
  delivering_ = waiting.route;
  delivering_fare_ = waiting.fare;
  withdrawn_ = false;
  lock.unlock();
  const std::vector<AppriseOutcome> outcomes = DeliverToEach(waiting.alert, addresses);
  // One time is taken after all runs end, so every address in the round records the same moment.
  const LocalDateTime at = clock_.Now();
  lock.lock();
  delivering_.reset();
  if (stopping_) return false;
  attempts_ += addresses.size();
  Record(std::move(waiting), addresses, outcomes, at);
  return true;
}

void ChannelDeliveries::Record(Waiting waiting, const std::vector<Text>& addresses,
                               const std::vector<AppriseOutcome>& outcomes,
                               const LocalDateTime& at) {
  std::set<std::string> failed;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (!outcomes[i].sent) failed.insert(addresses[i].Bytes());
  }
  // Reported once, in the first round where any address took it; a later successful retry adds
  // nothing.
  if (failed.size() < addresses.size() && !waiting.reported && !withdrawn_) {
    delivered_.push_back({waiting.route, waiting.fare});
    waiting.reported = true;
  }
  // A newer alert of the route, queued meanwhile, takes the place of this one's retry.
  const bool newer = std::any_of(queue_.begin(), queue_.end(),
                                 [&](const Waiting& w) { return w.route == waiting.route; });
  const Steady::time_point retry_at =
      Steady::now() + RetryWait(limits_.retry_waits, waiting.retries);
  // With the defaults, retries come roughly 1, 6, 21 and 81 minutes after the first attempt, then
  // hourly. A retry whose time would be more than 12 hours after the first attempt is not queued.
  const bool retry = !failed.empty() && !withdrawn_ && !newer && !limits_.retry_waits.empty() &&
                     retry_at - *waiting.first_attempt <= limits_.give_up_after;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // will_retry is true only for a failed address whose retry is queued.
    last_[addresses[i].Bytes()] = {at, outcomes[i].sent, outcomes[i].reason,
                                   !outcomes[i].sent && retry};
  }
  if (retry) {
    waiting.pending = std::move(failed);
    ++waiting.retries;
    waiting.due = retry_at;
    Queue(std::move(waiting));
  }
}

Text ChannelFailureText(const std::vector<int>& rows) {
  if (rows.empty()) return Text();
  Text text = "提醒发送失败:第 "_gbk;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += "、"_gbk;
    text += IntegerText(rows[i]);
  }
  return text + " 行"_gbk;
}

Text TrayTipWithChannelFailure(const Text& tip, const std::vector<int>& rows) {
  if (rows.empty()) return tip;
  // The bare name takes the failure as its only news; other news keeps its place before it.
  const Text failure = ChannelFailureText(rows);
  // For example, "Vellora" with rows 2 and 5 becomes "Vellora - 提醒发送失败:第 2、5 行"; any other tip
  // takes a semicolon before the failure.
  if (tip == Text::FromGbk("Vellora")) return tip + Text::FromGbk(" - ") + failure;
  return tip + ";"_gbk + failure;
}

}  // namespace vellora
