#pragma once

// Alerts on their way to the channels. The monitor hands an alert over and goes on at once; one
// delivery thread runs Apprise for one alert at a time, so a slow or hung channel never touches
// the window.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "notify/channel_alert.h"
#include "notify/channel_settings.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace vellora {

// Where the monitor sends the alerts it shows.
class AlertChannels {
 public:
  virtual ~AlertChannels() = default;
  virtual bool HasAddresses() const = 0;
  // 每次提醒都发送: every alert goes, not only news.
  virtual bool EveryAlert() const = 0;
  // Queues the alert for the saved addresses; returns at once.
  virtual void Send(const ChannelAlert& alert) = 0;
};

struct DeliveryLimits {
  std::chrono::milliseconds time_limit{30000};   // then Apprise is ended with its group
  std::chrono::milliseconds retry_after{60000};  // a failed delivery is tried once more
  std::size_t queue_length = 50;                 // waiting alerts; the oldest make room
};

// An address's last delivery.
struct AddressDelivery {
  LocalDateTime at;
  bool sent = false;
  Text reason;  // why it failed, secrets masked
};

class ChannelDeliveries final : public AlertChannels {
 public:
  ChannelDeliveries(std::string apprise_program, const Clock& clock, DeliveryLimits limits = {});
  // Ends a running delivery with its process group; waiting alerts are dropped.
  ~ChannelDeliveries() override;
  ChannelDeliveries(const ChannelDeliveries&) = delete;
  ChannelDeliveries& operator=(const ChannelDeliveries&) = delete;

  // The addresses a delivery goes to from now on (a waiting alert included).
  void SetChannels(const ChannelSettings& settings);
  ChannelSettings Channels() const;

  bool HasAddresses() const override;
  bool EveryAlert() const override;
  void Send(const ChannelAlert& alert) override;

  // The last delivery of every address that had one, by the address's bytes.
  std::map<std::string, AddressDelivery> LastDeliveries() const;
  std::uint64_t DroppedAlerts() const;
  std::uint64_t Attempts() const;
  // Called on the delivery thread after each attempt (hand it to the GUI thread from there).
  void SetOnAttempt(std::function<void()> on_attempt);
  // True once no alert waits or is being delivered; for tests and benchmarks.
  bool WaitUntilIdle(std::chrono::milliseconds limit);

 private:
  struct Waiting {
    ChannelAlert alert;
    bool retry = false;
    std::chrono::steady_clock::time_point due;
  };
  void Serve();

  const std::string program_;
  const Clock& clock_;
  const DeliveryLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> queue_;
  ChannelSettings channels_;
  std::map<std::string, AddressDelivery> last_;
  std::function<void()> on_attempt_;
  std::uint64_t dropped_ = 0;
  std::uint64_t attempts_ = 0;
  bool delivering_ = false;
  bool stopping_ = false;
  ProcessCanceller canceller_;
  std::thread thread_;  // last: it starts once everything it reads is there
};

}  // namespace vellora
