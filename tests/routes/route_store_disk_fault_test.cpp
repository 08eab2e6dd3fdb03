// The route store on a full disk, in a read-only run directory and with a refused rename: adds,
// updates and deletes report the error and leave every file as it was; a load still lists the
// live routes when the expired ones cannot leave the file, and drops them once it can.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ini.h"
#include "routes/route_store.h"
#include "support/disk_fault.h"
#include "support/route_listing.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::Contents;
using testing::DiskFault;
using testing::WriteBytes;

// U builds text from UTF-8 and G from GBK bytes.
Text U(const char* utf8) { return Text::FromUtf8(utf8); }
Text G(std::string_view gbk) { return Text::FromGbk(gbk); }

// The route file and the second file that DeleteRoute is also given.
struct Files {
  std::filesystem::path data;
  std::filesystem::path below;
};

struct Operation {
  const char* name;
  // Returns the store's error; a load reports none.
  std::function<std::error_code(const RouteStore&, const Files&, RouteList&)> run;
  // What a load finds after the operation took effect.
  std::vector<std::string> ids_after;
  // A load has no error to check; its list is checked instead.
  bool load = false;
};

// The 0111090501 route departs on the clock's own date and is missing from every ids_after,
// because the load after each operation drops it.
const Operation kOperations[] = {
    {"AddRoute",
     [](const RouteStore& store, const Files& files, RouteList&) {
       return store.AddRoute(files.data,
                             Listing(U("青岛"), U("成都"), G("2013-04-01"), G("300"), U("音乐")),
                             G("10"));
     },
     {"0111090500", "0111090502", "0111090503"}},
    {"UpdateRoute",
     [](const RouteStore& store, const Files& files, RouteList&) {
       return store.UpdateRoute(
           files.data,
           Listing(U("北京"), U("广州"), G("2013-02-02"), G("400"), U("音乐"), G("0111090500")),
           G("3"));
     },
     {"0111090500", "0111090502"}},
    {"DeleteRoute",
     [](const RouteStore& store, const Files& files, RouteList&) {
       return store.DeleteRoute(files.data, files.below, Route{.id = G("0111090500")});
     },
     {"0111090502"}},
    {"LoadRoutes dropping an expired route",
     [](const RouteStore& store, const Files& files, RouteList& list) {
       store.LoadRoutes(files.data, list);
       return std::error_code();
     },
     {"0111090500", "0111090502"},
     true},
};

// Returns each row's first cell as raw bytes, in row order.
std::vector<std::string> Ids(const RouteList& routes) {
  const ListView& list = *routes.View();
  std::vector<std::string> ids;
  for (int row = 0; row < list.RowCount(); ++row) ids.push_back(list.Cell(row, 0).Bytes());
  return ids;
}

TEST(RouteStoreDiskFaultTest, WritesFailCleanlyAndLoadsKeepListing) {
  FixedClock clock({2013, 1, 11, 9, 5, 3});
  ManualEventPump pump;
  const RouteStore store(clock, pump);
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    testing::ForEachDiskFault([&](DiskFault& fault) {
      const Files files{fault / "data.dat", fault / "data_below.dat"};
      WriteBytes(files.data,
                 U("[0111090500]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-02-01\r\n"
                   "心理价位=500\r\n提示方式=气泡\r\n"
                   "[0111090501]\r\n出发城市=上海\r\n到达城市=北京\r\n出发日期=2013-01-11\r\n"
                   "心理价位=500\r\n提示方式=气泡\r\n"
                   "[0111090502]\r\n出发城市=广州\r\n到达城市=深圳\r\n出发日期=2013-03-01\r\n"
                   "心理价位=500\r\n提示方式=音乐\r\n")
                     .Bytes());
      WriteBytes(RefreshTimePath(files.data), "[Refresh_time]\r\ntime=5\r\n");
      // Holds a section named after a stored route next to an unrelated one, so a delete has to
      // change it.
      WriteBytes(files.below, "[0111090500]\r\nx=1\r\n[other]\r\ny=2\r\n");
      // A snapshot of every file in the directory, for comparison after the faulted run.
      const auto before = Contents(fault.Dir());

      MemoryListView view;
      RouteList list(&view);
      // The fault is active only for the operation itself, not for the setup or the checks.
      fault.Arm();
      const std::error_code error = operation.run(store, files, list);
      fault.Lift();
      if (operation.load) {
        // Under the fault the load still lists only the live routes, in file order, and drops the
        // expired one.
        EXPECT_EQ(Ids(list), (std::vector<std::string>{"0111090500", "0111090502"}));
        EXPECT_EQ(list.View()->Cell(1, kColumnToCity), U("深圳"));
      } else {
        EXPECT_EQ(error, fault.Expected());
      }
      // Every file is byte-for-byte as it was, including the expired route that the load could not
      // remove.
      EXPECT_EQ(Contents(fault.Dir()), before);

      // Run again without the fault, the operation must succeed.
      ASSERT_FALSE(operation.run(store, files, list));
      store.LoadRoutes(files.data, list);
      EXPECT_EQ(Ids(list), operation.ids_after);
      std::vector<std::string> in_file;
      for (const Text& id : ListIniSections(files.data)) in_file.push_back(id.Bytes());
      // The file's sections now match the listed ids, so the expired route has left the file as
      // well.
      EXPECT_EQ(in_file, operation.ids_after);
    });
  }
}

}  // namespace
}  // namespace vellora
