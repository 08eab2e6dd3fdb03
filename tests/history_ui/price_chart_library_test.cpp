// Finding and loading the chart library the program loads on its first chart.
#include <gtest/gtest.h>

#include <memory>

#include "history/ui/price_chart.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

// FindPriceChartLibrary takes the program's directory and an install path relative to it. The
// expected path is normalized, so bin/../lib/vellora resolves to lib/vellora under the root, and
// an empty path means nothing was found.
TEST(PriceChartLibraryTest, FoundBesideTheProgramFirstThenWhereThePackagePutsIt) {
  struct Case {
    const char* name;
    bool beside;
    bool installed;
    const char* found;  // relative to the program's directory's parent; "" for none
  };
  const Case cases[] = {
      {"beside only", true, false, "bin/vellora-price-chart.so"},
      {"installed only", false, true, "lib/vellora/vellora-price-chart.so"},
      {"both: the one beside wins", true, true, "bin/vellora-price-chart.so"},
      {"neither", false, false, ""},
  };
  // Each case gets its own temporary root, so a file written for one case cannot be found in the
  // next.
  for (const Case& c : cases) {
    testing::TempDir root;
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "lib" / "vellora");
    // A single byte is enough: finding does not load the file, so any content will do.
    if (c.beside) testing::WriteBytes(root / "bin" / "vellora-price-chart.so", "x");
    if (c.installed) testing::WriteBytes(root / "lib" / "vellora" / "vellora-price-chart.so", "x");
    const std::filesystem::path found = FindPriceChartLibrary(root / "bin", "../lib/vellora");
    EXPECT_EQ(found, std::string(c.found).empty() ? std::filesystem::path()
                                                  : (root / c.found).lexically_normal())
        << c.name;
  }
}

// A directory bearing the library's name is passed over, so the result is empty.
TEST(PriceChartLibraryTest, ADirectoryByTheNameIsNoLibrary) {
  testing::TempDir root;
  std::filesystem::create_directories(root / "vellora-price-chart.so");
  EXPECT_EQ(FindPriceChartLibrary(root.Path(), "."), std::filesystem::path());
}

// NewChart yields nullptr for an empty path, an absent file, a file that is no library and a real
// system library; asking a second time gives nullptr again.
TEST(PriceChartLibraryTest, AMissingOrForeignLibraryMakesNoWindowAndIsNotRetried) {
  testing::TempDir root;
  testing::WriteBytes(root / "vellora-price-chart.so", "not a library");
  for (const std::filesystem::path& path :
       {std::filesystem::path(), root / "absent.so", root / "vellora-price-chart.so",
        std::filesystem::path("/lib/x86_64-linux-gnu/libc.so.6")}) {
    PriceChartLibrary library(path);
    EXPECT_EQ(library.NewChart({}, 0, {}), nullptr) << path;
    EXPECT_EQ(library.NewChart({}, 0, {}), nullptr) << path;
  }
}

TEST(PriceChartLibraryTest, OnlyALibraryOfTheProgramsOwnBuildMakesWindows) {
  struct Case {
    const char* name;
    const char* path;
    bool makes_windows;
  };
  const Case cases[] = {
      {"this build", VELLORA_CHART_LIBRARY, true},
      {"another build", FOREIGN_CHART_LIBRARY, false},
  };
  // The two macros name a library built with this program and one from another build; only the
  // first yields a chart.
  for (const Case& c : cases) {
    PriceChartLibrary library(c.path);
    // The unique_ptr deletes the chart at the end of each iteration.
    const std::unique_ptr<PriceChart> chart(library.NewChart({}, 0, {}));
    EXPECT_EQ(chart != nullptr, c.makes_windows) << c.name;
  }
}

}  // namespace
}  // namespace vellora
