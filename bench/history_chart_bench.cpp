// The price chart window opening on 10,000 searches of one route, read from a real history file:
// from the start of the read to the first paint of the window, offscreen.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

#include "history/ui/price_chart_window.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

constexpr int kSearches = 10000;

void BM_ChartWindowOpensOn10000Points(benchmark::State& state) {
  const testing::TempDir dir;
  HistoryStore history;
  if (!history.Open(dir / "history.db", {2030, 6, 1, 0, 0, 0})) {
    state.SkipWithError("history.db could not be opened");
    return;
  }
  const Text id = Text::FromGbk("0101000000");
  for (int i = 0; i < kSearches; ++i) {
    // Every three minutes, a fare moving within a few hundred yuan; one in twenty failed.
    const int minutes = i * 3;
    const LocalDateTime at{2030, 6, 1 + minutes / 1440, (minutes / 60) % 24, minutes % 60, 0};
    const bool failed = i % 20 == 0;
    history.Record({id, Text::FromUtf8("北京"), Text::FromUtf8("上海"), Text::FromGbk("2030-06-30"),
                    at, failed ? std::nullopt : std::optional<double>(500 + (i * 37) % 300),
                    failed ? 0 : 15, failed ? SearchOutcome::kFailed : SearchOutcome::kFaresFound});
  }
  for (auto _ : state) {
    PriceChartWindow window(
        {id, Text::FromUtf8("北京"), Text::FromUtf8("上海"), Text::FromGbk("2030-06-30")}, 600,
        [&] {
          return history.RouteHistory(
              {id, Text::FromUtf8("北京"), Text::FromUtf8("上海"), Text::FromGbk("2030-06-30")});
        });
    window.show();
    window.repaint();
    QApplication::processEvents();
    window.grab();
  }
  state.counters["points"] = kSearches;
}
BENCHMARK(BM_ChartWindowOpensOn10000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
