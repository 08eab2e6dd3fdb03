// A site that blocks for 30 minutes, against 50 routes on a 3-minute refresh interval: how many
// search requests reach it during the block. Ten ticks of the refresh timer on a clock the
// benchmark moves (the sample site on loopback answers at once), first with the site answering
// 503 without Retry-After, then 429 asking for the whole 30 minutes; beside them the loop that
// reads every answer as a page (one request per route and tick). Goal: at most 6 during the block.
// With spreading on, the same against a 503 block, and the most requests that come in any one
// second of the clock over the block and the interval after it. Goal: at most 2.
// A plain program; takes a few seconds.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "monitor/planner.h"
#include "routes/route_store.h"
#include "sample_site.h"
#include "search/codecs.h"
#include "search/exchange.h"
#include "search/result_page.h"
#include "support/monitor_rig.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using sample_site::RouteSettings;
using sample_site::SiteMode;

constexpr int kRoutes = 50;
constexpr int kTicks = 10;  // 30 minutes of 3-minute ticks
constexpr std::chrono::minutes kInterval{3};
constexpr std::chrono::minutes kBlock{30};

int SearchRequests(const sample_site::SampleSite& site) {
  int count = 0;
  for (const auto& request : site.Requests()) {
    if (request.path.rfind("/search.action", 0) == 0) ++count;
  }
  return count;
}

struct Run {
  int during_block = 0;
  int first_after = 0;  // requests in the first interval after the block, from the first one
  int most_in_a_second = 0;
};

// The largest number of the (sorted) times that fall within any one second.
int MostInASecond(const std::vector<std::chrono::milliseconds>& times) {
  int most = 0;
  std::size_t first = 0;
  for (std::size_t last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= std::chrono::seconds(1)) ++first;
    most = std::max(most, static_cast<int>(last - first + 1));
  }
  return most;
}

// 30 minutes of the refresh timer's ticks against a blocking site, then ticks until the site,
// serving again, has had an interval of searches. The clock moves by each period the timer is
// given; every request counts at the moment of its tick.
Run Ticks(sample_site::SampleSite& site, const RouteSettings& blocking, bool spread) {
  site.ResetRoutes();
  site.ClearRequests();
  site.SetRoute("北京", "上海", "", blocking);
  MonitorState state;
  state.Search.spread = spread;
  MemoryListView monitor_list{8};
  MemoryListView latest{5};
  MemoryLabel status;
  MemoryTimer timer{static_cast<int>(std::chrono::milliseconds(kInterval).count())};
  const std::int32_t refresh_minutes = static_cast<std::int32_t>(kInterval.count());
  MemoryTrayIcon tray;
  MemorySoundPlayer sound;
  ManualEventPump pump;
  FixedClock clock;
  RouteStore store{clock, pump};
  testing::ListRig rig{state, {monitor_list, latest, status, tray, sound, "/nonexistent"},
                       timer, refresh_minutes,
                       pump,  clock,
                       store};
  RouteList& routes = rig.routes;
  MonitorContext& context = rig.context;
  for (int i = 0; i < kRoutes; ++i) {
    // Ids a second apart, as the route editor makes them.
    routes.Append({.id = Text::FromGbk(std::to_string(101090000 + i)),
                   .from_city = Text::FromUtf8("北京"),
                   .to_city = Text::FromUtf8("上海"),
                   .date = Text::FromUtf8("2030-06-" + std::to_string(10 + i % 20)),
                   .target_price = Text::FromGbk("1"),
                   .alert_mode = Text::FromUtf8("气泡")});
  }
  state.LastRefreshDate = TodayText(clock.Now());
  std::vector<std::chrono::milliseconds> times;
  std::chrono::milliseconds elapsed{0};
  const auto tick = [&] {
    const int before = SearchRequests(site);
    OnRefreshTimer(context);
    for (int i = SearchRequests(site) - before; i > 0; --i) times.push_back(elapsed);
    const std::chrono::milliseconds period(timer.Period());
    clock.AdvanceSteady(period);
    elapsed += period;
  };
  Run run;
  while (elapsed < kBlock) tick();
  run.during_block = SearchRequests(site);
  RouteSettings serving;
  serving.flights = 3;
  site.SetRoute("北京", "上海", "", serving);
  // The block is over; the ticks ask again once the pause has run out.
  const std::size_t asked_in_block = times.size();
  while (times.size() == asked_in_block && elapsed < kBlock + 40 * kInterval) tick();
  if (times.size() > asked_in_block) {
    const std::chrono::milliseconds first = times[asked_in_block];
    while (elapsed < first + kInterval) tick();
    run.first_after = static_cast<int>(
        std::count_if(times.begin() + static_cast<std::ptrdiff_t>(asked_in_block), times.end(),
                      [&](std::chrono::milliseconds at) { return at < first + kInterval; }));
  }
  run.most_in_a_second = MostInASecond(times);
  return run;
}

// The loop that reads every answer as a page: one request per route and tick.
int UnguardedRequests(sample_site::SampleSite& site, const RouteSettings& blocking) {
  site.ResetRoutes();
  site.ClearRequests();
  site.SetRoute("北京", "上海", "", blocking);
  ManualEventPump pump;
  FixedClock clock;
  SearchContext search{pump, clock};
  class Unshown final : public SearchListener {
    void PageComing(int) override {}
    void FlightRead(const FlightRow&) override {}
  } unshown;
  for (int tick = 0; tick < kTicks; ++tick) {
    for (int route = 0; route < kRoutes; ++route) {
      SearchFlights(search, Text::FromUtf8("北京"), Text::FromUtf8("上海"),
                    Text::FromGbk("20300615"), unshown);
    }
  }
  return SearchRequests(site);
}

int Main() {
  sample_site::SiteOptions options;
  options.keep_log = true;
  sample_site::SampleSite site(options);
  if (auto failed = site.Start()) {
    std::fprintf(stderr, "the sample site did not start: %s\n", failed->c_str());
    return 1;
  }
  setenv("VELLORA_SEARCH_HOST", site.HostPort().c_str(), 1);

  RouteSettings busy;
  busy.mode = SiteMode::kBusy;
  RouteSettings limited;
  limited.mode = SiteMode::kLimited;
  limited.retry_after_seconds = 30 * 60;

  const int unguarded = UnguardedRequests(site, busy);
  const Run doubling = Ticks(site, busy, false);
  const Run asked = Ticks(site, limited, false);
  const Run spread = Ticks(site, busy, true);
  WaitForHttpWorkers(std::chrono::seconds(10));
  std::printf("requests during a 30-minute block, 50 routes, 3-minute interval:\n");
  std::printf("  every answer read as a page: %d\n", unguarded);
  std::printf("  503 without Retry-After (pauses of 3, 6, 12, 24 min): %d\n",
              doubling.during_block);
  std::printf("  429 with Retry-After: 1800: %d\n", asked.during_block);
  std::printf("  503, with spreading on: %d\n", spread.during_block);
  std::printf("the first interval after the block asks for every route again: %d, %d and %d\n",
              doubling.first_after, asked.first_after, spread.first_after);
  std::printf("most requests in any one second: %d back to back, %d with spreading on\n",
              doubling.most_in_a_second, spread.most_in_a_second);
  // Spread, the interval after the block may also hold the next round's first route or two:
  // the random shifts of two rounds differ.
  const bool within = doubling.during_block <= 6 && asked.during_block <= 6 &&
                      spread.during_block <= 6 && doubling.first_after == kRoutes &&
                      asked.first_after == kRoutes && spread.first_after >= kRoutes &&
                      spread.most_in_a_second <= 2;
  std::printf("%s\n",
              within ? "within the goals (at most 6 in the block, at most 2 a second spread)"
                     : "OUTSIDE the goals (at most 6 in the block, at most 2 a second spread)");
  return within ? 0 : 2;
}

}  // namespace
}  // namespace vellora

int main() { return vellora::Main(); }
