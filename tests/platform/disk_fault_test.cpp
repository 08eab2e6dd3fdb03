// Writes on a full disk, in a read-only directory and with a refused rename: each fails with
// its error, leaves the old file byte for byte and no temporary file, and once the fault is gone
// the same write succeeds.
#include "support/disk_fault.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/cookie_store.h"
#include "platform/ini.h"

namespace vellora {
namespace {

using testing::Contents;
using testing::DiskFault;
using testing::ReadBytes;
using testing::WriteBytes;

Text U(const char* utf8) { return Text::FromUtf8(utf8); }
Text G(std::string_view gbk) { return Text::FromGbk(gbk); }

struct Write {
  const char* name;
  // Runs the write in `dir`; `done` then tells whether it took effect.
  std::function<std::error_code(const std::filesystem::path& dir, CookieStore& cookies)> run;
  std::function<bool(const std::filesystem::path& dir, CookieStore& cookies)> done;
  std::size_t new_files = 0;
};

const Write kWrites[] = {
    {"WriteIniKey replacing a value",
     [](const auto& dir, auto&) {
       return WriteIniKey(dir / "data.dat", G("0111090503"), U("出发城市"), U("广州"));
     },
     [](const auto& dir, auto&) {
       return ReadIniKey(dir / "data.dat", G("0111090503"), U("出发城市")) == U("广州");
     }},
    {"WriteIniKey making a new file",
     [](const auto& dir, auto&) {
       return WriteIniKey(dir / "new.dat", G("Refresh_time"), G("time"), G("5"));
     },
     [](const auto& dir, auto&) {
       return ReadIniKey(dir / "new.dat", G("Refresh_time"), G("time")) == G("5");
     },
     1},
    {"WriteIniKeys adding a section",
     [](const auto& dir, auto&) {
       return WriteIniKeys(dir / "data.dat", G("0111090504"),
                           {{U("出发城市"), U("青岛")}, {U("到达城市"), U("成都")}});
     },
     [](const auto& dir, auto&) { return ListIniSections(dir / "data.dat").size() == 4; }},
    {"DeleteIniSection",
     [](const auto& dir, auto&) { return DeleteIniSection(dir / "data.dat", G("0111090503")); },
     [](const auto& dir, auto&) { return ListIniSections(dir / "data.dat").size() == 2; }},
    // Not all of them: an empty file needs no room, and a full disk gives it.
    {"DeleteIniSections",
     [](const auto& dir, auto&) {
       return DeleteIniSections(dir / "data.dat", {G("0111090503"), G("0111090500")});
     },
     [](const auto& dir, auto&) { return ListIniSections(dir / "data.dat").size() == 1; }},
    {"the cookie store's save",
     [](const auto&, CookieStore& cookies) {
       return cookies.SetCookie(G("http://abc"), G("new"), G("2; max-age=600"));
     },
     [](const auto& dir, CookieStore& cookies) {
       // The cookie applies at once, saved or not; the file has it once saved.
       return cookies.Cookies().size() == 2 &&
              ReadBytes(dir / "cookies.dat").find("\tnew\t2\n") != std::string::npos;
     }},
};

TEST(DiskFaultTest, EveryWriteFailsCleanlyAndWorksAgainAfterwards) {
  for (const Write& write : kWrites) {
    SCOPED_TRACE(write.name);
    testing::ForEachDiskFault([&](DiskFault& fault) {
      WriteBytes(fault / "data.dat", U("[0111090500]\r\n出发城市=北京\r\n"
                                       "[0111090503]\r\n出发城市=上海\r\n到达城市=成都\r\n"
                                       "[0111090506]\r\n出发城市=深圳\r\n")
                                         .Bytes());
      CookieStore cookies(fault / "cookies.dat");
      ASSERT_FALSE(cookies.SetCookie(G("http://abc"), G("old"), G("1; max-age=600")));
      const auto before = Contents(fault.Dir());

      fault.Arm();
      const std::error_code error = write.run(fault.Dir(), cookies);
      fault.Lift();
      EXPECT_EQ(error, fault.Expected());
      EXPECT_EQ(Contents(fault.Dir()), before);

      ASSERT_FALSE(write.run(fault.Dir(), cookies));
      EXPECT_TRUE(write.done(fault.Dir(), cookies));
      EXPECT_EQ(testing::Listing(fault.Dir()).size(), before.size() + write.new_files);
    });
  }
}

}  // namespace
}  // namespace vellora
