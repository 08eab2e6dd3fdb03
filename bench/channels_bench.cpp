// What the alert channels cost the window, and how soon an alert reaches a channel. Monitor
// cycles over one route under its target against the sample site, first with no channel, then
// with three webhooks on loopback that the real Apprise delivers to (every alert goes). Prints:
// - the longest time the GUI thread spent on one piece of work in a cycle, by the program's
//   stall meter, with no channel and with three (goal: three channels add at most 1 ms);
// - the time the monitor's hand-over of an alert to the channels took;
// - the time from the status line showing the route's fare to each webhook's receipt (goal: at
//   most 2 s).
// A plain program; run it from a release build. Takes about half a minute.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "monitor/monitor.h"
#include "notify/channel_alert.h"
#include "notify/channel_deliveries.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/stall_meter.h"
#include "routes/route_store.h"
#include "sample_site.h"
#include "support/monitor_rig.h"
#include "support/ui_memory.h"
#include "support/webhook.h"

namespace vellora {
namespace {

using Steady = std::chrono::steady_clock;

constexpr std::size_t kCycles = 10;
constexpr int kChannels = 3;

// The status line, with the time each text was set.
class TimedLabel final : public Label {
 public:
  Text GetText() const override {
    const std::lock_guard lock(mutex_);
    return text_;
  }
  void SetText(const Text& text) override {
    const std::lock_guard lock(mutex_);
    previous_at_ = at_;
    text_ = text;
    at_ = Steady::now();
  }
  // When the text before the last was set: in a one-route cycle, the route's search status,
  // which comes with its fare, before "状态:搜索航线完毕".
  Steady::time_point PreviousAt() const {
    const std::lock_guard lock(mutex_);
    return previous_at_;
  }

 private:
  mutable std::mutex mutex_;
  Text text_;
  Steady::time_point at_;
  Steady::time_point previous_at_;
};

// The deliveries, with the time the monitor's hand-over took.
class TimedChannels final : public AlertChannels {
 public:
  explicit TimedChannels(ChannelDeliveries& deliveries) : deliveries_(deliveries) {}
  bool HasAddresses() const override { return deliveries_.HasAddresses(); }
  bool EveryAlert() const override { return deliveries_.EveryAlert(); }
  void Send(const std::string& route, double fare, const ChannelAlert& alert) override {
    const auto start = Steady::now();
    deliveries_.Send(route, fare, alert);
    longest_ = std::max(longest_, Steady::now() - start);
  }
  void Withdraw(const std::string& route) override { deliveries_.Withdraw(route); }
  std::vector<DeliveredAlert> TakeDelivered() override { return deliveries_.TakeDelivered(); }
  Steady::duration Longest() const { return longest_; }

 private:
  ChannelDeliveries& deliveries_;
  Steady::duration longest_{};
};

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sample_site::SampleSite site;
  if (auto failed = site.Start()) {
    std::fprintf(stderr, "the sample site did not start: %s\n", failed->c_str());
    return 1;
  }
  setenv("VELLORA_SEARCH_HOST", site.HostPort().c_str(), 1);
  std::vector<std::unique_ptr<testing::Webhook>> hooks;
  std::vector<Text> addresses;
  for (int i = 0; i < kChannels; ++i) {
    hooks.push_back(std::make_unique<testing::Webhook>());
    addresses.push_back(Text::FromUtf8(hooks.back()->Address("/fares", "me:secret@")));
  }

  MonitorState state;
  MemoryListView monitor_list{8};
  MemoryListView latest{5};
  TimedLabel status;
  MemoryTimer timer{300000};
  const std::int32_t refresh_minutes = 5;
  MemoryTrayIcon tray;
  MemorySoundPlayer sound;
  QtEventPump pump;
  SystemClock clock;
  RouteStore store{clock, pump};
  testing::ListRig rig{state, {monitor_list, latest, status, tray, sound, "/nonexistent"},
                       timer, refresh_minutes,
                       pump,  clock,
                       store};
  RouteList& routes = rig.routes;
  MonitorContext& context = rig.context;
  routes.Append({.id = Text::FromGbk("0101000000"),
                 .from_city = Text::FromUtf8("北京"),
                 .to_city = Text::FromUtf8("上海"),
                 .date = Text::FromUtf8("2030-06-15"),
                 .target_price = Text::FromGbk("99999"),
                 .alert_mode = Text::FromUtf8("气泡")});

  ChannelDeliveries deliveries(AppriseProgramName(), clock);
  TimedChannels channels(deliveries);
  context.channels = &channels;
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  StallMeter meter(std::chrono::hours(1), quiet);

  // Runs `work` as one event of the loop, and then one more event right behind it: the meter
  // closes a piece of work at the next event it sees. The longest stall meanwhile.
  const auto measure = [&](const std::function<void()>& work) {
    bool settled = false;
    StallMeter::ReportNow();  // a new period
    QTimer::singleShot(0, [&] {
      work();
      QTimer::singleShot(0, [&] { settled = true; });
    });
    while (!settled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return meter.MaxMs();
  };
  // One cycle, as the refresh timer runs it.
  const auto cycle = [&] { return measure([&] { RunMonitorCycle(context); }); };

  // The meter sees a piece of work of a known length, or its figures mean nothing.
  const std::int64_t known = measure([] {
    const auto until = Steady::now() + std::chrono::milliseconds(5);
    while (Steady::now() < until) {
    }
  });
  if (known < 5) {
    std::fprintf(stderr, "the stall meter missed a 5 ms stall (%lld ms)\n",
                 static_cast<long long>(known));
    return 1;
  }

  std::int64_t stall_without = 0;
  std::int64_t stall_with = 0;
  std::vector<double> latencies;
  bool all_arrived = true;
  for (std::size_t i = 0; i < kCycles; ++i) stall_without = std::max(stall_without, cycle());
  deliveries.SetChannels({addresses, true});
  for (std::size_t count = 1; count <= kCycles; ++count) {
    stall_with = std::max(stall_with, cycle());
    const Steady::time_point fare_shown = status.PreviousAt();
    // The loop runs on while the alert is on its way, as the program's does; its stalls count.
    const auto deadline = Steady::now() + std::chrono::seconds(20);
    QTimer tick;
    tick.start(10);
    const auto arrived = [&] {
      return std::all_of(hooks.begin(), hooks.end(),
                         [&](const auto& hook) { return hook->Posts().size() >= count; });
    };
    while (!arrived() && Steady::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    stall_with = std::max(stall_with, meter.MaxMs());
    if (!arrived()) {
      all_arrived = false;
      break;
    }
    for (const auto& hook : hooks)
      latencies.push_back(Ms(hook->Posts()[count - 1].at - fare_shown));
  }
  ::close(quiet);
  if (!all_arrived || latencies.empty() || tray.Balloons().size() != 2 * kCycles) {
    std::fprintf(stderr, "not every alert was shown and delivered (%zu balloons, %zu posts)\n",
                 tray.Balloons().size(), latencies.size());
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  const double median = latencies[latencies.size() / 2];
  const double worst = latencies.back();
  const std::int64_t added = stall_with - stall_without;
  std::printf(
      "longest GUI stall of a cycle: no channel %lld ms, three channels %lld ms "
      "(added %lld ms, goal at most 1)\n",
      static_cast<long long>(stall_without), static_cast<long long>(stall_with),
      static_cast<long long>(added));
  std::printf("the monitor's hand-over of an alert to the channels: at most %.3f ms\n",
              Ms(channels.Longest()));
  std::printf(
      "fare on the status line to the webhook's receipt, %zu deliveries: median %.0f ms, "
      "worst %.0f ms (goal at most 2000)\n",
      latencies.size(), median, worst);
  const bool within = added <= 1 && worst <= 2000;
  std::printf("%s\n", within ? "within the goals" : "OUTSIDE the goals");
  return within ? 0 : 2;
}

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) { return vellora::Run(argc, argv); }
