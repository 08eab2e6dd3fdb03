#include "routes/route_editing.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(RouteEditing, DatesTheEditorWorksWith) {
  struct Case {
    const char* name;
    LocalDateTime now;
    LocalDateTime next_day;
    const char* stored;
  };
  const Case cases[] = {
      {"plain", {2013, 1, 11, 9, 5, 3}, {2013, 1, 12, 9, 5, 3}, "2013-01-11"},
      {"month end", {2013, 1, 31, 23, 59, 59}, {2013, 2, 1, 23, 59, 59}, "2013-01-31"},
      {"leap day", {2012, 2, 28, 0, 0, 0}, {2012, 2, 29, 0, 0, 0}, "2012-02-28"},
      {"no leap day", {2100, 2, 28, 0, 0, 0}, {2100, 3, 1, 0, 0, 0}, "2100-02-28"},
      {"year end", {2013, 12, 31, 12, 0, 0}, {2014, 1, 1, 12, 0, 0}, "2013-12-31"},
      {"early year", {100, 1, 1, 0, 0, 0}, {100, 1, 2, 0, 0, 0}, "100-01-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OneDayLater(c.now), c.next_day);
    EXPECT_EQ(DepartureDateText(c.now).ToUtf8(), c.stored);
    EXPECT_TRUE(IsBefore(c.now, c.next_day));
    EXPECT_FALSE(IsBefore(c.next_day, c.now));
    EXPECT_FALSE(IsBefore(c.now, c.now));
  }
  // A second earlier counts, whatever the date fields say.
  EXPECT_TRUE(IsBefore({2013, 1, 11, 9, 5, 2}, {2013, 1, 11, 9, 5, 3}));
  EXPECT_FALSE(IsBefore({2013, 2, 1, 0, 0, 0}, {2013, 1, 31, 23, 59, 59}));
}

}  // namespace
}  // namespace vellora
