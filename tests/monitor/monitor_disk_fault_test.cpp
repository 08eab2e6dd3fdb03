// The monitor keeps searching when data.dat cannot be written: the day's reload cannot drop the
// expired route from the file, yet the list loses it, the live route is searched, gets its fare
// and mark and alerts; the file stays as it was, and a later reload drops the route for good.
#include <gtest/gtest.h>

#include <string>

#include "monitor/monitor.h"
#include "monitor_fixture.h"
#include "platform/ini.h"
#include "support/disk_fault.h"
#include "support/sample_site_fixture.h"

namespace vellora {
namespace {

using testing::Contents;
using testing::DiskFault;

Text U(const char* utf8) { return Text::FromUtf8(utf8); }

TEST(MonitorDiskFaultTest, ACycleSearchesAndMarksWhenDataDatCannotBeWritten) {
  testing::ForEachDiskFault([](DiskFault& fault) {
    testing::Site().ResetRoutes();
    sample_site::RouteSettings three_flights;
    three_flights.flights = 3;
    testing::Site().SetRoute("北京", "上海", "", three_flights);
    const std::filesystem::path data = fault / "data.dat";
    testing::WriteBytes(data, U("[0111090500]\r\n出发城市=北京\r\n到达城市=上海\r\n"
                                "出发日期=2013-01-20\r\n心理价位=99999\r\n提示方式=气泡\r\n"
                                "[0111090501]\r\n出发城市=上海\r\n到达城市=北京\r\n"
                                "出发日期=2013-01-12\r\n心理价位=99999\r\n提示方式=气泡\r\n")
                                  .Bytes());
    testing::WriteBytes(fault / "ts.mp3", "ID3");

    testing::Monitor monitor(fault.Dir());  // its clock: 2013-1-11 09:05:03
    monitor.store.LoadRoutes(data, monitor.routes);
    ASSERT_EQ(monitor.monitor_list.RowCount(), 2);
    monitor.state.LastRefreshDate = TodayText(monitor.clock.Now());
    monitor.clock.Set({2013, 1, 12, 8, 0, 0});  // the second route departs today: it has expired
    const auto before = Contents(fault.Dir());

    fault.Arm();
    OnRefreshTimer(monitor.context);
    fault.Lift();

    const MemoryListView& list = monitor.monitor_list;
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Cell(0, kColumnRouteId), Text::FromGbk("0111090500"));
    EXPECT_TRUE(list.Cell(0, kColumnLowestFare).Bytes().starts_with(U("￥").Bytes()))
        << list.Cell(0, kColumnLowestFare).ToUtf8();
    EXPECT_EQ(list.Cell(0, kColumnBelowTarget), U("Y"));
    EXPECT_EQ(monitor.latest.RowCount(), 3);
    EXPECT_EQ(monitor.tray.Balloons().size(), 1u);
    EXPECT_EQ(monitor.status.GetText(), U("状态:搜索航线完毕"));
    EXPECT_EQ(monitor.timer.Period(), 300000);
    EXPECT_EQ(Contents(fault.Dir()), before);

    monitor.clock.Set({2013, 1, 13, 8, 0, 0});
    OnRefreshTimer(monitor.context);
    EXPECT_EQ(ListIniSections(data), (std::vector<Text>{Text::FromGbk("0111090500")}));
    EXPECT_EQ(list.RowCount(), 1);
  });
}

}  // namespace
}  // namespace vellora
