/*
 * Finds the separately built chart library and makes chart windows through it.
 * FindPriceChartLibrary checks two candidate paths in order. PriceChartLibrary::NewChart loads the
 * library on the first call only, checks its build id and resolves the window entry point. Every
 * later call reuses that outcome, including a failure.
 */
#include "history/ui/price_chart.h"

#include <cstring>
#include <system_error>

namespace vellora {

std::filesystem::path FindPriceChartLibrary(const std::filesystem::path& program_dir,
                                            std::string_view installed_dir) {
  // The copy beside the program is tried first, so it wins over an installed one.
  for (const std::filesystem::path& candidate :
       {program_dir / kPriceChartLibraryName,
        program_dir / std::filesystem::path(installed_dir) / kPriceChartLibraryName}) {
    // With the error_code overload, an unreadable path counts as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return {};
}

std::filesystem::path FindPriceChartLibrary(const std::filesystem::path& program_dir) {
  return FindPriceChartLibrary(program_dir, VELLORA_INSTALLED_CHART_DIR);
}

const char* ProgramBuildId() { return VELLORA_BUILD_ID; }

PriceChart* PriceChartLibrary::NewChart(const RouteKey& route, double target_price,
                                        HistoryLoader load, HistoryLoader load_around,
                                        HistoryProbe has_around) {
  // tried_ is set before loading is attempted, so a failed load is never retried and every later
  // call returns nullptr.
  if (!tried_) {
    tried_ = true;
    if (!path_.empty()) {
      library_.setFileName(QString::fromStdString(path_.string()));
      if (library_.load()) {
        const auto build_id =
            reinterpret_cast<PriceChartBuildIdFunction>(library_.resolve(kPriceChartBuildIdSymbol));
        // A missing symbol or a different build id unloads the library and leaves new_chart_ null.
        if (build_id != nullptr && std::strcmp(build_id(), ProgramBuildId()) == 0) {
          new_chart_ =
              reinterpret_cast<NewPriceChartFunction>(library_.resolve(kNewPriceChartSymbol));
        } else {
          library_.unload();
        }
      }
    }
  }
  return new_chart_ == nullptr ? nullptr
                               : new_chart_(route, target_price, std::move(load),
                                            std::move(load_around), std::move(has_around));
}

}  // namespace vellora
