// Routes with options against the sample site on loopback: a cycle over 100 routes with
// 日期浮动=3 (seven dates each, 700 searches) beside a cycle over 700 plain routes, side by side
// in each iteration, so the site's and loopback's drift touch both alike; and the load of 1,000
// routes at start-up with and without options in their sections.
// Goals: a search of a route with options costs at most 10 % more than a plain one; the load at
// most 5 % more.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "monitor/monitor.h"
#include "monitor/monitor_fixture.h"
#include "platform/safe_file.h"
#include "routes/route_store.h"
#include "sample_site.h"
#include "search/exchange.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using Steady = std::chrono::steady_clock;

const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1357866303));

// A data.dat section: ids of ten digits, a route a year and more ahead.
std::string Section(int id, const std::string& options) {
  return "[" + std::to_string(1000000000 + id) + "]\r\n出发城市=北京\r\n到达城市=上海\r\n" +
         "出发日期=2030-06-" + std::to_string(10 + id % 10) + "\r\n心理价位=1\r\n" +
         "提示方式=气泡\r\n" + options;
}

std::string StoreText(int first_id, int routes, const std::string& options) {
  std::string text;
  for (int i = 0; i < routes; ++i) text += Section(first_id + i, options);
  return text;
}

void WriteGbk(const std::filesystem::path& path, const std::string& utf8) {
  (void)WriteFileAtomically(path, Text::FromUtf8(utf8).Bytes(), LinkPolicy::kFollow, 0644,
                            Durability::kUnsynced);
}

// A monitor over one route list of the run directory's data.dat.
struct Watcher {
  Watcher(const std::filesystem::path& run_dir, const RouteStore& routes) : monitor(run_dir) {
    routes.LoadRoutes(run_dir / "data.dat", all);
  }
  // Keeps the rows whose ids lie in [first, first + count).
  void Keep(int first, int count) {
    for (const Route& route : all.All()) {
      const std::int64_t id = TextToInt(route.id) - 1000000000;
      if (id < first || id >= first + count) continue;
      monitor.routes.Append(route);
    }
  }
  RouteList all;
  testing::Monitor monitor;
};

void BM_CycleFloatingBesidePlain(benchmark::State& state) {
  sample_site::SiteOptions options;
  options.now = [] { return kNow; };
  options.defaults.flights = 10;  // two pages a search
  sample_site::SampleSite site(options);
  if (auto failed = site.Start()) {
    state.SkipWithError(failed->c_str());
    return;
  }
  setenv("VELLORA_SEARCH_HOST", site.HostPort().c_str(), 1);
  const testing::TempDir dir;
  WriteGbk(dir / "data.dat",
           StoreText(0, 700, "") + StoreText(700, 100, "日期浮动=3\r\n起飞时段=06:00-22:00\r\n"));
  FixedClock load_clock({2013, 1, 11, 9, 5, 3});
  ManualEventPump load_pump;
  const RouteStore routes(load_clock, load_pump);
  Watcher plain(dir.Path(), routes);
  plain.Keep(0, 700);
  Watcher floating(dir.Path(), routes);
  floating.Keep(700, 100);
  double plain_seconds = 0;
  double floating_seconds = 0;
  for (auto _ : state) {
    for (Watcher* watcher : {&plain, &floating}) {
      const auto start = Steady::now();
      RunMonitorCycle(watcher->monitor.context);
      (watcher == &plain ? plain_seconds : floating_seconds) +=
          std::chrono::duration<double>(Steady::now() - start).count();
    }
  }
  WaitForHttpWorkers(std::chrono::seconds(10));
  if (plain.monitor.monitor_list.Cell(699, kColumnLowestFare).Empty() ||
      floating.monitor.monitor_list.Cell(99, kColumnLowestFare).Empty()) {
    state.SkipWithError("a cycle did not mark every route");
  }
  const double searches = static_cast<double>(state.iterations()) * 700;
  state.counters["plain_ms_per_search"] = 1e3 * plain_seconds / searches;
  state.counters["floating_ms_per_search"] = 1e3 * floating_seconds / searches;
  state.counters["floating_over_plain"] = floating_seconds / plain_seconds;
}
BENCHMARK(BM_CycleFloatingBesidePlain)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load every start makes, of 1,000 routes with and without options (a file rewritten before
// each load, so it is read and parsed afresh as at a start).
void BM_LoadRoutesWithAndWithoutOptions(benchmark::State& state) {
  const testing::TempDir dir;
  const std::string plain_text = StoreText(0, 1000, "");
  const std::string options_text = StoreText(
      0, 1000, "日期浮动=3\r\n起飞时段=06:00-22:00\r\n航空公司=MU,CA,3U\r\n排除航空公司=HU\r\n");
  FixedClock clock({2013, 1, 11, 9, 5, 3});
  ManualEventPump pump;
  const RouteStore routes(clock, pump);
  double plain_seconds = 0;
  double options_seconds = 0;
  for (auto _ : state) {
    for (const bool with_options : {false, true}) {
      state.PauseTiming();
      WriteGbk(dir / "data.dat", with_options ? options_text : plain_text);
      MemoryListView list{8};
      RouteList listed(&list);
      state.ResumeTiming();
      const auto start = Steady::now();
      routes.LoadRoutes(dir / "data.dat", listed);
      (with_options ? options_seconds : plain_seconds) +=
          std::chrono::duration<double>(Steady::now() - start).count();
      if (list.RowCount() != 1000) state.SkipWithError("the routes did not all load");
    }
  }
  const double loads = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1e3 * plain_seconds / loads;
  state.counters["options_ms"] = 1e3 * options_seconds / loads;
  state.counters["options_over_plain"] = options_seconds / plain_seconds;
}
BENCHMARK(BM_LoadRoutesWithAndWithoutOptions)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vellora

BENCHMARK_MAIN();
