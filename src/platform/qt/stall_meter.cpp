#include "platform/qt/stall_meter.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vellora {
namespace {

std::atomic<StallMeter*> running_meter{nullptr};

// "stall-max-ms N\n" for N, without the allocator or stdio: it may be written from a signal
// handler.
void WriteReport(int fd, std::int64_t ms) {
  char line[48] = "stall-max-ms ";
  std::size_t at = std::strlen(line);
  char digits[24];
  std::size_t count = 0;
  std::uint64_t value = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < sizeof digits);
  while (count > 0) line[at++] = digits[--count];
  line[at++] = '\n';
  for (std::size_t written = 0; written < at;) {
    const ssize_t n = ::write(fd, line + written, at - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// The program ends on these without running destructors: say the last figure first.
void ReportAndDie(int signal_number) {
  StallMeter::ReportNow();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

StallMeter::StallMeter(std::chrono::milliseconds period, int fd)
    : fd_(fd), timer_(new QTimer(this)), last_touch_(std::chrono::steady_clock::now()) {
  QCoreApplication* application = QCoreApplication::instance();
  application->installEventFilter(this);
  // The loop is about to wait: the next piece of work starts afresh. (Its "awake" signal comes
  // at no fixed point on every platform, and is not used.)
  if (QAbstractEventDispatcher* dispatcher =
          QAbstractEventDispatcher::instance(application->thread())) {
    connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
        [this] {
          Touch();
          waiting_ = true;
        },
        Qt::DirectConnection);
  }
  connect(timer_, &QTimer::timeout, this, &StallMeter::Report);
  timer_->start(period);
  running_meter.store(this);
  std::signal(SIGTERM, ReportAndDie);
  std::signal(SIGINT, ReportAndDie);
}

StallMeter::~StallMeter() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  running_meter.store(nullptr);
  Touch();
  Report();
}

bool StallMeter::Wanted() {
  const char* wanted = std::getenv("VELLORA_REPORT_STALLS");
  return wanted != nullptr && std::strcmp(wanted, "1") == 0;
}

void StallMeter::ReportNow() {
  if (StallMeter* meter = running_meter.load()) WriteReport(meter->fd_, meter->max_ms_.exchange(0));
}

bool StallMeter::eventFilter(QObject* watched, QEvent* event) {
  Touch();
  return QObject::eventFilter(watched, event);
}

void StallMeter::Touch() {
  const auto now = std::chrono::steady_clock::now();
  if (waiting_) {
    // The first piece of work after a wait: the wait was idle time, not a stall.
    waiting_ = false;
  } else {
    const std::int64_t gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last_touch_).count();
    std::int64_t max = max_ms_.load(std::memory_order_relaxed);
    while (gap > max && !max_ms_.compare_exchange_weak(max, gap, std::memory_order_relaxed)) {
    }
  }
  last_touch_ = now;
}

void StallMeter::Report() { WriteReport(fd_, max_ms_.exchange(0)); }

}  // namespace vellora
