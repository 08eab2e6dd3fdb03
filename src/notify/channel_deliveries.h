#pragma once

// Alerts on their way to the channels. The monitor hands an alert over and goes on at once; one
// delivery thread takes one alert at a time to each address on its own (a few Apprise runs side
// by side), so a slow or hung channel never touches the window and one address's failure never
// sends the alert again to the others.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "notify/apprise.h"
#include "notify/channel_alert.h"
#include "notify/channel_settings.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace vellora {

// An alert that reached at least one address: the route it was about, and its fare.
struct DeliveredAlert {
  std::string route;
  double fare = 0;
  friend bool operator==(const DeliveredAlert&, const DeliveredAlert&) = default;
};

// Where the monitor sends the alerts it shows.
class AlertChannels {
 public:
  virtual ~AlertChannels() = default;
  virtual bool HasAddresses() const = 0;
  // 每次提醒都发送: every alert goes, not only news.
  virtual bool EveryAlert() const = 0;
  // Queues the alert of `route` (the monitor's key of it) at `fare` for the saved addresses;
  // returns at once. It replaces a waiting alert of the route unless that one has the same fare
  // (then the waiting one keeps its turn).
  virtual void Send(const std::string& route, double fare, const ChannelAlert& alert) = 0;
  // The route's bargain is over: a waiting alert of it is dropped, and one being delivered is
  // not reported as delivered.
  virtual void Withdraw(const std::string& route) = 0;
  // The alerts that reached an address since the last call, oldest first.
  virtual std::vector<DeliveredAlert> TakeDelivered() = 0;
};

struct DeliveryLimits {
  std::chrono::milliseconds time_limit{30000};  // then Apprise is ended with its group
  // The waits before each retry of the addresses that failed; the last one repeats.
  std::vector<std::chrono::milliseconds> retry_waits{
      std::chrono::minutes(1), std::chrono::minutes(5), std::chrono::minutes(15),
      std::chrono::minutes(60)};
  // No retry starts later than this after the alert's first attempt.
  std::chrono::milliseconds give_up_after{std::chrono::hours(12)};
  std::size_t queue_length = 50;  // waiting alerts; the oldest make room
  std::size_t parallel = 4;       // Apprise runs at once for one alert
};

// An address's last delivery.
struct AddressDelivery {
  LocalDateTime at;
  bool sent = false;
  Text reason;              // why it failed, secrets masked
  bool will_retry = false;  // it failed and a retry waits
};

class ChannelDeliveries final : public AlertChannels {
 public:
  ChannelDeliveries(std::string apprise_program, const Clock& clock, DeliveryLimits limits = {});
  // Ends running deliveries with their process groups; waiting alerts are dropped.
  ~ChannelDeliveries() override;
  ChannelDeliveries(const ChannelDeliveries&) = delete;
  ChannelDeliveries& operator=(const ChannelDeliveries&) = delete;

  // The addresses a delivery goes to from now on; a waiting retry keeps only those still there.
  void SetChannels(const ChannelSettings& settings);
  ChannelSettings Channels() const;

  bool HasAddresses() const override;
  bool EveryAlert() const override;
  void Send(const std::string& route, double fare, const ChannelAlert& alert) override;
  void Withdraw(const std::string& route) override;
  std::vector<DeliveredAlert> TakeDelivered() override;

  // The last delivery of every address that had one, by the address's bytes.
  std::map<std::string, AddressDelivery> LastDeliveries() const;
  // The numbers (from 1, as 提醒设置 lists them) of the saved addresses whose last delivery
  // failed.
  std::vector<int> FailingRows() const;
  std::uint64_t DroppedAlerts() const;
  // Apprise runs so far, one per address tried.
  std::uint64_t Attempts() const;
  // Called on the delivery thread after each alert's round of runs (hand it to the GUI thread
  // from there).
  void SetOnAttempt(std::function<void()> on_attempt);
  // True once no alert waits or is being delivered; for tests and benchmarks.
  bool WaitUntilIdle(std::chrono::milliseconds limit);

 private:
  using Steady = std::chrono::steady_clock;
  struct Waiting {
    std::string route;
    double fare = 0;
    ChannelAlert alert;
    std::optional<std::set<std::string>> pending;  // none: every saved address
    std::size_t retries = 0;
    Steady::time_point due;
    std::optional<Steady::time_point> first_attempt;
    bool reported = false;  // counted as delivered already
  };
  void Serve();
  // The next alert that is due, taken off the queue, once there is one; nothing when stopping.
  std::optional<Waiting> TakeDue(std::unique_lock<std::mutex>& lock);
  // The saved addresses `waiting` goes to this time (with the lock held).
  std::vector<Text> AddressesFor(const Waiting& waiting) const;
  // Delivers `waiting` without the lock and records how it went; false when stopping meanwhile.
  bool DeliverRound(std::unique_lock<std::mutex>& lock, Waiting waiting,
                    const std::vector<Text>& addresses);
  // Each address's outcome, the alert counted as delivered, its retry queued (with the lock
  // held).
  void Record(Waiting waiting, const std::vector<Text>& addresses,
              const std::vector<AppriseOutcome>& outcomes, const LocalDateTime& at);
  void Queue(Waiting waiting);  // with the lock held
  // Runs Apprise for each address, a few at a time; the outcomes in the same order.
  std::vector<AppriseOutcome> DeliverToEach(const ChannelAlert& alert,
                                            const std::vector<Text>& addresses);

  const std::string program_;
  const Clock& clock_;
  const DeliveryLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> queue_;
  ChannelSettings channels_;
  std::map<std::string, AddressDelivery> last_;
  std::vector<DeliveredAlert> delivered_;
  std::function<void()> on_attempt_;
  std::uint64_t dropped_ = 0;
  std::uint64_t attempts_ = 0;
  std::optional<std::string> delivering_;  // the route of the alert on its way
  double delivering_fare_ = 0;
  bool withdrawn_ = false;  // that alert's bargain ended meanwhile
  bool stopping_ = false;
  ProcessCanceller canceller_;
  std::thread thread_;  // last: it starts once everything it reads is there
};

// What the tray tip and the status line say of addresses whose last delivery failed, by their
// numbers: "提醒发送失败:第 2、5 行". Empty when there are none.
Text ChannelFailureText(const std::vector<int>& rows);
// The tray tip `tip` with that said after it.
Text TrayTipWithChannelFailure(const Text& tip, const std::vector<int>& rows);

}  // namespace vellora
