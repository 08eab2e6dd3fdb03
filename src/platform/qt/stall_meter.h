#pragma once

// How long the GUI thread stays away from its event loop. With VELLORA_REPORT_STALLS=1 the
// program prints "stall-max-ms N" to standard error once a minute and when it ends: the longest
// time, in milliseconds, that the GUI thread spent on one piece of work (an event, a timer, a
// socket's turn) since the line before. Time the loop spends waiting for something to do is not
// a stall.

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>

class QTimer;

namespace vellora {

class StallMeter final : public QObject {
 public:
  // Starts measuring the thread of the application object; writes a report line to descriptor
  // `fd` every `period`. Create it on the GUI thread, once the application object exists.
  explicit StallMeter(std::chrono::milliseconds period = std::chrono::minutes(1), int fd = 2);
  // Writes the last report.
  ~StallMeter() override;
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  // Whether the environment asks for the meter.
  static bool Wanted();
  // Writes the report line of the meter that runs, if one does, and starts a new period. Safe in
  // a signal handler: the program's exits call it, which skip the destructor.
  static void ReportNow();

  // The longest stall of the period so far.
  std::int64_t MaxMs() const { return max_ms_.load(std::memory_order_relaxed); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Touch();
  void Report();

  const int fd_;
  QTimer* const timer_;
  std::chrono::steady_clock::time_point last_touch_;
  bool waiting_ = false;  // the loop went to wait; the next touch starts afresh
  std::atomic<std::int64_t> max_ms_{0};
};

}  // namespace vellora
