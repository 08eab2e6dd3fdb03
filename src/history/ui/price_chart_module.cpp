// The chart library's entry point: the program loads this library when the user first opens a
// chart, and makes its windows here.
#include "history/ui/price_chart.h"
#include "history/ui/price_chart_window.h"

extern "C" Q_DECL_EXPORT vellora::PriceChart* vellora_new_price_chart(
    const vellora::RouteKey& route, double target_price, vellora::HistoryLoader load,
    vellora::HistoryLoader load_around, vellora::HistoryProbe has_around) {
  return new vellora::PriceChartWindow(route, target_price, std::move(load), std::move(load_around),
                                       std::move(has_around));
}

extern "C" Q_DECL_EXPORT const char* vellora_price_chart_build_id() { return VELLORA_BUILD_ID; }

// The program and the library must agree on the entry point's type.
[[maybe_unused]] constexpr vellora::NewPriceChartFunction kEntryPointHasTheAgreedType =
    vellora_new_price_chart;
[[maybe_unused]] constexpr vellora::PriceChartBuildIdFunction kBuildIdHasTheAgreedType =
    vellora_price_chart_build_id;
