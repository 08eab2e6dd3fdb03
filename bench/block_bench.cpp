// A site that blocks for 30 minutes, against 50 routes on a 3-minute refresh interval: how many
// search requests reach it during the block. Ten ticks of the refresh timer on a clock the
// benchmark moves (the sample site on loopback answers at once), first with the site answering
// 503 without Retry-After, then 429 asking for the whole 30 minutes; beside them the loop that
// reads every answer as a page (one request per route and tick). Goal: at most 6 during the block.
// A plain program; takes a few seconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "routes/route_store.h"
#include "sample_site.h"
#include "search/codecs.h"
#include "search/exchange.h"
#include "search/result_page.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using sample_site::RouteSettings;
using sample_site::SiteMode;

constexpr int kRoutes = 50;
constexpr int kTicks = 10;  // 30 minutes of 3-minute ticks
constexpr std::chrono::minutes kInterval{3};

int SearchRequests(const sample_site::SampleSite& site) {
  int count = 0;
  for (const auto& request : site.Requests()) {
    if (request.path.rfind("/search.action", 0) == 0) ++count;
  }
  return count;
}

struct Run {
  int during_block = 0;
  int first_after = 0;  // requests of the first tick after the block
};

// Ten ticks against a blocking site, then one once it serves again.
Run Ticks(sample_site::SampleSite& site, const RouteSettings& blocking) {
  site.ResetRoutes();
  site.ClearRequests();
  site.SetRoute("北京", "上海", "", blocking);
  MonitorState state;
  MemoryListView monitor_list{8};
  MemoryListView latest{5};
  MemoryLabel status;
  MemoryTimer timer{static_cast<int>(std::chrono::milliseconds(kInterval).count())};
  MemoryTrayIcon tray;
  MemorySoundPlayer sound;
  ManualEventPump pump;
  FixedClock clock;
  RouteStore store{clock, pump};
  MonitorContext context{state, monitor_list, latest, status, timer,          tray,
                         sound, pump,         clock,  store,  "/nonexistent", {}};
  for (int i = 0; i < kRoutes; ++i) {
    const int row = monitor_list.AppendRow(Text::FromGbk("0101000000"));
    monitor_list.SetCell(row, kColumnFromCity, Text::FromUtf8("北京"));
    monitor_list.SetCell(row, kColumnToCity, Text::FromUtf8("上海"));
    monitor_list.SetCell(row, kColumnDate,
                         Text::FromUtf8("2030-06-" + std::to_string(10 + i % 20)));
    monitor_list.SetCell(row, kColumnTargetPrice, Text::FromGbk("1"));
    monitor_list.SetCell(row, kColumnAlertMode, Text::FromUtf8("气泡"));
  }
  state.LastRefreshDate = TodayText(clock.Now());
  Run run;
  for (int tick = 0; tick < kTicks; ++tick) {
    OnRefreshTimer(context);
    clock.AdvanceSteady(kInterval);
  }
  run.during_block = SearchRequests(site);
  RouteSettings serving;
  serving.flights = 3;
  site.SetRoute("北京", "上海", "", serving);
  // The block is over; the next ticks ask again once the pause has run out.
  for (int tick = 0; tick < 40 && SearchRequests(site) == run.during_block; ++tick) {
    OnRefreshTimer(context);
    clock.AdvanceSteady(kInterval);
  }
  run.first_after = SearchRequests(site) - run.during_block;
  return run;
}

// The loop that reads every answer as a page: one request per route and tick.
int UnguardedRequests(sample_site::SampleSite& site, const RouteSettings& blocking) {
  site.ResetRoutes();
  site.ClearRequests();
  site.SetRoute("北京", "上海", "", blocking);
  MemoryListView latest{5};
  MemoryLabel status;
  ManualEventPump pump;
  FixedClock clock;
  SearchContext search{latest, status, pump, clock};
  for (int tick = 0; tick < kTicks; ++tick) {
    for (int route = 0; route < kRoutes; ++route) {
      latest.DeleteAllRows();
      const Text pages =
          ParseResultPage(search, Text(), kFirstPageMode, UrlEncodeUtf8(Text::FromUtf8("北京")),
                          UrlEncodeUtf8(Text::FromUtf8("上海")), Text::FromGbk("20300615"));
      FetchRemainingPages(search, pages, UrlEncodeUtf8(Text::FromUtf8("北京")),
                          UrlEncodeUtf8(Text::FromUtf8("上海")), Text::FromGbk("20300615"));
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
  const Run doubling = Ticks(site, busy);
  const Run asked = Ticks(site, limited);
  WaitForHttpWorkers(std::chrono::seconds(10));
  std::printf("requests during a 30-minute block, 50 routes, 3-minute interval:\n");
  std::printf("  every answer read as a page: %d\n", unguarded);
  std::printf("  503 without Retry-After (pauses of 3, 6, 12, 24 min): %d\n",
              doubling.during_block);
  std::printf("  429 with Retry-After: 1800: %d\n", asked.during_block);
  std::printf("  the first tick after the block asks for every route again: %d and %d\n",
              doubling.first_after, asked.first_after);
  const bool within = doubling.during_block <= 6 && asked.during_block <= 6 &&
                      doubling.first_after == kRoutes && asked.first_after == kRoutes;
  std::printf("%s\n", within ? "within the goal (at most 6)" : "OUTSIDE the goal (at most 6)");
  return within ? 0 : 2;
}

}  // namespace
}  // namespace vellora

int main() { return vellora::Main(); }
