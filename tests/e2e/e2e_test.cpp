// Starts the real program under a virtual X server, in a run directory of its own, and looks
// at the screen; each case once without a D-Bus session bus and once with a private one.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "flights.h"
#include "history/ui/price_chart.h"
#include "pages.h"
#include "platform/text.h"
#include "platform/url_read.h"
#include "support/child_process.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/webhook.h"

namespace vellora {
namespace {

using testing::Child;
using testing::ReadLineAndClose;
using testing::StartSessionBus;
using testing::StartXvfb;
using testing::TempDir;
using testing::WriteBytes;

enum class SessionBus { kNone, kPrivate };

const char* Name(SessionBus bus) {
  return bus == SessionBus::kNone ? "NoSessionBus" : "PrivateSessionBus";
}

// Test listings show the name.
void PrintTo(SessionBus bus, std::ostream* out) { *out << Name(bus); }

// Each test gets a virtual X server of its own, on a free display, and, when its parameter
// says so, a D-Bus session bus of its own: on a desktop the tray icon starts Qt's D-Bus thread.
class EndToEndTest : public ::testing::TestWithParam<SessionBus> {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    display_env_ = StartXvfb(xvfb_);
    ASSERT_FALSE(display_env_.empty());
    if (GetParam() == SessionBus::kNone) {
      // Nothing listens there: as on a machine without D-Bus, even inside a desktop session.
      bus_env_ = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (bus_dir_ / "none").string();
      return;
    }
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_env_ = StartSessionBus(bus_, bus_dir_.Path());
    ASSERT_FALSE(bus_env_.empty());
  }

  std::optional<Child> xvfb_;
  std::string display_env_;
  TempDir bus_dir_;
  std::optional<Child> bus_;
  std::string bus_env_;
};

INSTANTIATE_TEST_SUITE_P(Bus, EndToEndTest,
                         ::testing::Values(SessionBus::kNone, SessionBus::kPrivate),
                         [](const auto& info) { return std::string(Name(info.param)); });

// The program's window lies centred on the 1024 x 768 screen at its designed 791 x 572, then
// shortened to 549: at (116, 98). Looks at the title strip until it is there; keeps the last
// screenshot in `screenshot`.
bool WaitForWindow(const std::string& display_env, const std::filesystem::path& screenshot,
                   const Child& program, std::string& colours) {
  const std::string grab =
      std::string(GRAB_SCREEN_PATH) + " " + screenshot.string() + " 516,110 400,640 600,300";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && program.Running()) {
    colours = testing::CommandOutput("env " + display_env + " QT_QPA_PLATFORM=xcb " + grab);
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(colours.c_str(), "#%02x%02x%02x", &r, &g, &b) == 3 && b > 150 && r < 80) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_P(EndToEndTest, TheProgramCopiedIntoARunDirectoryShowsItsWindow) {
  const std::string& display_env = display_env_;

  TempDir run_dir;
  const auto program = run_dir / "vellora";
  std::filesystem::copy_file(VELLORA_PATH, program);
  WriteBytes(run_dir / "data.dat",
             Text::FromUtf8("[1201080000]\r\n出发城市=青岛\r\n到达城市=成都\r\n"
                            "出发日期=2099-01-15\r\n心理价位=500\r\n提示方式=气泡\r\n")
                 .Bytes());
  WriteBytes(run_dir / "Refresh_time.dat", "[Refresh_time]\r\ntime=3\r\n");
  TempDir working_dir;  // the program must not care where it was started from
  ASSERT_EQ(chdir(working_dir.Path().c_str()), 0);
  Child vellora({program.string()},
                {display_env, bus_env_, "QT_QPA_PLATFORM=xcb", "VELLORA_HOME_HOST=127.0.0.1:9",
                 "VELLORA_COUNTER_HOST=127.0.0.1:9", "VELLORA_SEARCH_HOST=127.0.0.1:9"});

  std::string colours;
  const bool shown = WaitForWindow(display_env, run_dir / "screen.png", vellora, colours);
  EXPECT_TRUE(vellora.Running()) << "the program ended";
  EXPECT_TRUE(shown) << "colours seen: " << colours;
  std::filesystem::copy_file(run_dir / "screen.png",
                             std::filesystem::path(SCREENSHOT_DIR) / "e2e-main-window.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_P(EndToEndTest, UnderAFileSizeLimitWritesFailButTheProgramRuns) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime writes a file of its own before main() and dies of the limit.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  TempDir run_dir;
  const auto program = run_dir / "vellora";
  std::filesystem::copy_file(VELLORA_PATH, program);
  // Every file it writes at start (the list background among them) goes over the limit.
  Child vellora({"/bin/sh", "-c", "ulimit -f 0 && exec " + program.string()},
                {display_env_, bus_env_, "QT_QPA_PLATFORM=xcb", "VELLORA_HOME_HOST=127.0.0.1:9",
                 "VELLORA_COUNTER_HOST=127.0.0.1:9", "VELLORA_SEARCH_HOST=127.0.0.1:9"});
  std::string colours;
  EXPECT_TRUE(WaitForWindow(display_env_, run_dir / "screen.png", vellora, colours)) << colours;
  EXPECT_TRUE(vellora.Running()) << "the program ended";
}

// Lines of a file that contain `needle`.
std::vector<std::string> LinesWith(const std::filesystem::path& path, const std::string& needle) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The sample site on a free port, logging its requests, with `options` of its own.
struct RunningSite {
  RunningSite(const std::filesystem::path& log, std::vector<std::string> options) {
    options.insert(options.begin(), {SAMPLE_SITE_PATH, "--port", "0", "--log", log.string()});
    int fds[2];
    if (pipe(fds) != 0) return;
    child.emplace(options, std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    const std::string first_line = ReadLineAndClose(fds[0]);
    if (first_line.rfind("listening on ", 0) == 0) {
      host = first_line.substr(std::string("listening on ").size());
    }
  }
  // The VELLORA_*_HOST settings that point the program at the site.
  std::vector<std::string> HostSettings() const {
    return {"VELLORA_SEARCH_HOST=" + host, "VELLORA_BOOKING_HOST=" + host,
            "VELLORA_HOME_HOST=" + host, "VELLORA_COUNTER_HOST=" + host};
  }

  std::optional<Child> child;
  std::string host;  // empty when the site did not start
};

TEST_P(EndToEndTest, ADoubleClickSearchesTheRouteOnTheSampleSite) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  const std::string& display_env = display_env_;

  // The sample site with three pages of flights for every route.
  TempDir run_dir;
  const auto log = run_dir / "requests.log";
  const RunningSite site(log, {"--flights", "15"});
  ASSERT_FALSE(site.host.empty());

  std::filesystem::copy_file(VELLORA_PATH, run_dir / "vellora");
  WriteBytes(run_dir / "data.dat",
             Text::FromUtf8("[1201080000]\r\n出发城市=北京\r\n到达城市=上海\r\n"
                            "出发日期=2099-01-15\r\n心理价位=500\r\n提示方式=气泡\r\n")
                 .Bytes());
  std::vector<std::string> env = site.HostSettings();
  env.insert(env.end(), {display_env, bus_env_, "QT_QPA_PLATFORM=xcb"});
  Child vellora({(run_dir / "vellora").string()}, env);
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env, run_dir / "screen.png", vellora, colours)) << colours;

  // A double-click on the first route of the monitor list.
  testing::CommandOutput("env " + display_env +
                         " xdotool mousemove 400 183 click --repeat 2 --delay 80 1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> searches;
  while (std::chrono::steady_clock::now() < deadline) {
    searches = LinesWith(log, "/search.action");
    if (searches.size() >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(searches.size(), 3u);
  // The cities go out percent-encoded as UTF-8, the date compact; pages 2 and 3 follow in order
  // and carry the cookie the first page set.
  EXPECT_NE(searches[0].find("/search.action?begin=%E5%8C%97%E4%BA%AC&end=%E4%B8%8A%E6%B5%B7"
                             "&date=20990115&time=0&sort=1&v=1&f=index&bd_source="),
            std::string::npos)
      << searches[0];
  EXPECT_EQ(searches[0].find("\"Cookie\""), std::string::npos) << searches[0];
  for (int page = 2; page <= 3; ++page) {
    const std::string& line = searches[page - 1];
    EXPECT_NE(line.find("page.currPageNo=" + std::to_string(page) + "&page.totalPageCount=3"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"Cookie\""), std::string::npos) << line;
    EXPECT_NE(line.find("QN_SID"), std::string::npos) << line;
  }
  for (const std::string& line : searches) {
    EXPECT_NE(line.find("\"HTTP/1.1\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"Referer\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"Accept-Language\",\"zh-cn\""), std::string::npos) << line;
  }
  EXPECT_TRUE(vellora.Running());
}

// The geometry xdotool reports for the first visible window named `name`: x, y.
std::optional<std::pair<int, int>> WindowPosition(const std::string& display_env,
                                                  const std::string& name) {
  const std::string out =
      testing::CommandOutput("env " + display_env + " xdotool search --onlyvisible --name '" +
                             name + "' getwindowgeometry --shell 2>/dev/null");
  int x = 0, y = 0;
  const auto at_x = out.find("X="), at_y = out.find("Y=");
  if (at_x == std::string::npos || at_y == std::string::npos) return std::nullopt;
  if (std::sscanf(out.c_str() + at_x, "X=%d", &x) != 1) return std::nullopt;
  if (std::sscanf(out.c_str() + at_y, "Y=%d", &y) != 1) return std::nullopt;
  return std::pair{x, y};
}

void ClickAt(const std::string& display_env, int x, int y) {
  testing::CommandOutput("env " + display_env + " xdotool mousemove " + std::to_string(x) + " " +
                         std::to_string(y) + " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for the program to react
}

TEST_P(EndToEndTest, ARouteAddedInTheEditorIsSearchedByTheNextCycle) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  const std::string& display_env = display_env_;
  TempDir run_dir;
  const auto log = run_dir / "requests.log";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child site({SAMPLE_SITE_PATH, "--port", "0", "--log", log.string()}, {}, fds[1]);
  close(fds[1]);
  const std::string first_line = ReadLineAndClose(fds[0]);
  ASSERT_EQ(first_line.rfind("listening on ", 0), 0u) << first_line;
  const std::string host = first_line.substr(std::string("listening on ").size());

  std::filesystem::copy_file(VELLORA_PATH, run_dir / "vellora");
  // No routes yet; a minute of the refresh interval lasts a second here.
  Child vellora({(run_dir / "vellora").string()},
                {display_env, bus_env_, "QT_QPA_PLATFORM=xcb", "VELLORA_MINUTE_MS=1000",
                 "VELLORA_SEARCH_HOST=" + host, "VELLORA_BOOKING_HOST=" + host,
                 "VELLORA_HOME_HOST=" + host, "VELLORA_COUNTER_HOST=" + host});
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env, run_dir / "screen.png", vellora, colours)) << colours;

  // The add button, at the main window's top left (116, 98).
  ClickAt(display_env, 116 + 30, 98 + 39);
  std::optional<std::pair<int, int>> editor;
  for (int i = 0; i < 50 && !editor; ++i) {
    editor = WindowPosition(display_env, "增加航线");
    if (!editor) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(editor) << "the route editor did not open";
  const auto [ex, ey] = *editor;
  // Both cities from the picker, which opens one pixel right of and two under its box: its
  // first link ("北京") lies about 18, 66 into it, the next ("上海") 54 pixels further right.
  ClickAt(display_env, ex + 167 + 11, ey + 29 + 18 + 11);  // 按钮_出发自选
  ClickAt(display_env, ex + 87 + 1 + 18, ey + 29 + 17 + 24 + 2 + 66);
  ClickAt(display_env, ex + 167 + 11, ey + 29 + 50 + 11);  // 按钮_到达自选
  ClickAt(display_env, ex + 88 + 1 + 18 + 54, ey + 29 + 49 + 24 + 2 + 66);
  ClickAt(display_env, ex + 87 + 30, ey + 29 + 210 + 10);  // 图形按钮_增加航线确认
  ASSERT_FALSE(WindowPosition(display_env, "增加航线")) << "the editor is still open";

  // The saved interval (3 minutes, 3 s here) passes, and the cycle searches the new route.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> searches;
  while (std::chrono::steady_clock::now() < deadline && searches.empty()) {
    searches = LinesWith(log, "/search.action");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(searches.empty());
  EXPECT_NE(searches[0].find("/search.action?begin=%E5%8C%97%E4%BA%AC&end=%E4%B8%8A%E6%B5%B7"),
            std::string::npos)
      << searches[0];
  const std::string stored = testing::ReadBytes(run_dir / "data.dat");
  EXPECT_NE(stored.find(Text::FromUtf8("出发城市=北京\r\n到达城市=上海\r\n").Bytes()),
            std::string::npos)
      << Text::FromGbk(stored);
  EXPECT_TRUE(vellora.Running());
}

// The rows history.db holds for a route, read with a connection of the test's own.
int HistoryRows(const std::filesystem::path& file, const std::string& route_id) {
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM searches WHERE route_id = ?1", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, route_id.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      rows = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

TEST_P(EndToEndTest, TwoCyclesFillTheHistoryAndTheRouteMenuOpensItsChart) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  const std::string& display_env = display_env_;
  TempDir run_dir;
  const RunningSite site(run_dir / "requests.log", {"--flights", "6"});
  ASSERT_FALSE(site.host.empty());
  std::filesystem::copy_file(VELLORA_PATH, run_dir / "vellora");
  // A copied program takes its chart library along.
  std::filesystem::copy_file(
      std::filesystem::path(VELLORA_PATH).parent_path() / kPriceChartLibraryName,
      run_dir / kPriceChartLibraryName);
  WriteBytes(run_dir / "data.dat",
             Text::FromUtf8("[1201080000]\r\n出发城市=北京\r\n到达城市=上海\r\n"
                            "出发日期=2099-01-15\r\n心理价位=600\r\n提示方式=其他\r\n")
                 .Bytes());
  // A minute lasts a second here: a cycle every three seconds.
  WriteBytes(run_dir / "Refresh_time.dat", "[Refresh_time]\r\ntime=3\r\n");
  std::vector<std::string> env = site.HostSettings();
  env.insert(env.end(), {display_env, bus_env_, "QT_QPA_PLATFORM=xcb", "VELLORA_MINUTE_MS=1000"});
  Child vellora({(run_dir / "vellora").string()}, env);
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env, run_dir / "screen.png", vellora, colours)) << colours;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline &&
         HistoryRows(run_dir / "history.db", "1201080000") < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_GE(HistoryRows(run_dir / "history.db", "1201080000"), 2);

  // The first route, then its menu, and the menu's second item.
  ClickAt(display_env, 400, 183);
  testing::CommandOutput("env " + display_env + " xdotool mousemove 400 183 click 3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for the menu to open
  testing::CommandOutput("env " + display_env + " xdotool key Down Down Return");
  std::optional<std::pair<int, int>> chart;
  for (int i = 0; i < 50 && !chart; ++i) {
    chart = WindowPosition(display_env, "价格走势");
    if (!chart) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(chart) << "the chart window did not open";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // for its first paint
  const auto [cx, cy] = *chart;
  const std::string crop = "--crop=" + std::to_string(cx) + "," + std::to_string(cy) + ",640,460";
  testing::CommandOutput("env " + display_env + " QT_QPA_PLATFORM=xcb " + GRAB_SCREEN_PATH + " " +
                         crop + " " + SCREENSHOT_DIR + "/price-chart.png");
  EXPECT_TRUE(std::filesystem::exists(std::string(SCREENSHOT_DIR) + "/price-chart.png"));
  EXPECT_TRUE(vellora.Running());
}

// A rectangle of the screen.
struct ScreenArea {
  const char* name;
  int x, y, width, height;
};

// Which areas hold a pixel as dark as the labels' grey text on the light panels: one look at the
// screen for all of them.
std::vector<bool> AreasWithText(const std::string& display_env, const std::filesystem::path& shot,
                                const std::vector<ScreenArea>& areas) {
  std::string command =
      "env " + display_env + " QT_QPA_PLATFORM=xcb " + GRAB_SCREEN_PATH + " " + shot.string();
  for (const ScreenArea& area : areas) {
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        command += " " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  std::istringstream colours(testing::CommandOutput(command));
  std::vector<bool> found;
  for (const ScreenArea& area : areas) {
    bool dark = false;
    for (int i = 0; i < area.width * area.height; ++i) {
      std::string line;
      std::getline(colours, line);
      unsigned r = 255, g = 255, b = 255;
      std::sscanf(line.c_str(), "#%02x%02x%02x", &r, &g, &b);
      dark = dark || (r < 170 && g < 170 && b < 170);
    }
    found.push_back(dark);
  }
  return found;
}

// Sets what the sample site serves for one side file, as UTF-8 text served in GBK.
std::string ServeSideFile(const std::string& host, const char* file, const std::string& utf8) {
  return ReadUrl(Text::FromGbk(host + "/_sample/side?file=" + file +
                               "&body=" + sample_site::PercentEncode(utf8)));
}

TEST_P(EndToEndTest, TheSidePanelShowsTheSampleSitesFilesAndLinkTwoOpensItsAddress) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  TempDir run_dir;
  const auto log = run_dir / "requests.log";
  const RunningSite site(log, {});
  ASSERT_FALSE(site.host.empty());
  // Texts longer than anything the window shows before they load or when they fail: ten
  // lines of notice, captions that run to the end of their labels, counts that fill theirs.
  std::string notice = "端到端测试公告：";
  for (int i = 0; i < 6; ++i) notice += "示例站点的公告内容会一直写到第十行。";
  ASSERT_EQ(ServeSideFile(site.host, "note", "读取公告OK*" + notice + "*"), "ok\n");
  std::string links = "读取友情链接OK\r\n\r\n";
  const char* numbers[] = {"一", "二", "三", "四"};
  for (int n = 1; n <= 4; ++n) {
    links += std::string("端到端测试友情链接") + numbers[n - 1] + "号,http://" + site.host +
             "/link/" + std::to_string(n) + "\r\n";
  }
  ASSERT_EQ(ServeSideFile(site.host, "link", links), "ok\n");
  ASSERT_EQ(ServeSideFile(site.host, "counter", "访问：888888&#访问：888888&#"), "ok\n");

  // The stand-in browser writes down the address it was given.
  const auto opened = run_dir / "opened.txt";
  const auto browser = run_dir / "browser.sh";
  WriteBytes(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  std::filesystem::copy_file(VELLORA_PATH, run_dir / "vellora");
  std::vector<std::string> env = site.HostSettings();
  env.insert(env.end(), {display_env_, bus_env_, "QT_QPA_PLATFORM=xcb",
                         "VELLORA_BROWSER=" + browser.string()});
  Child vellora({(run_dir / "vellora").string()}, env);
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir / "screen.png", vellora, colours)) << colours;

  // The window lies at (116, 98); the notice's last lines, the ends of the four captions and the
  // start of the counts, where only the texts of the test's files reach.
  const std::vector<ScreenArea> areas = {
      {"notice, lines 9 and 10", 129, 249 + 118, 147, 20},
      {"link 1", 129 + 100, 448, 30, 16},
      {"link 2", 129 + 100, 466, 30, 16},
      {"link 3", 129 + 100, 484, 30, 16},
      {"link 4", 129 + 100, 502, 30, 16},
      {"counts", 460, 627, 14, 16},
  };
  std::vector<bool> shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    shown = AreasWithText(display_env_, run_dir / "side.png", areas);
    if (std::count(shown.begin(), shown.end(), true) == static_cast<long>(areas.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_TRUE(shown[i]) << areas[i].name;
  std::filesystem::copy_file(run_dir / "side.png",
                             std::filesystem::path(SCREENSHOT_DIR) / "e2e-side-panel.png",
                             std::filesystem::copy_options::overwrite_existing);

  // The counter page went out with its keys in order.
  EXPECT_EQ(LinesWith(log, "/count2/count.asp").size(), 1u);
  EXPECT_EQ(LinesWith(log, "\"/count2/count.asp?id=41327&sx=2&ys=10\"").size(), 1u);

  // A click on link 2 asks the browser to open URL 2. A click the window missed is repeated:
  // every click that lands opens the same address.
  std::string recorded;
  const auto click_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int tick = 0; std::chrono::steady_clock::now() < click_deadline && recorded.empty();
       ++tick) {
    if (tick % 30 == 0) {
      testing::CommandOutput("env " + display_env_ + " xdotool mousemove 159 474 click 1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recorded = testing::ReadBytes(opened);
  }
  const std::string url = "http://" + site.host + "/link/2\n";
  ASSERT_FALSE(recorded.empty()) << "the stand-in browser was never started";
  for (std::size_t at = 0; at < recorded.size(); at += url.size()) {
    EXPECT_EQ(recorded.substr(at, url.size()), url) << recorded;
  }
  EXPECT_TRUE(vellora.Running());
}

// The visible windows of the program, as xdotool sees them.
struct WindowGeometry {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(const WindowGeometry& inner) const {
    return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width &&
           inner.y + inner.height <= y + height;
  }
};

std::ostream& operator<<(std::ostream& out, const WindowGeometry& w) {
  return out << w.id << " " << w.width << "x" << w.height << "+" << w.x << "+" << w.y;
}

std::vector<WindowGeometry> VisibleWindows(const std::string& display_env,
                                           const std::string& search) {
  std::istringstream out(testing::CommandOutput("env " + display_env +
                                                " xdotool search --onlyvisible " + search +
                                                " getwindowgeometry --shell %@ 2>/dev/null"));
  std::vector<WindowGeometry> windows;
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("WINDOW=")) windows.push_back({line.substr(7)});
    if (windows.empty()) continue;
    WindowGeometry& w = windows.back();
    std::sscanf(line.c_str(), "X=%d", &w.x);
    std::sscanf(line.c_str(), "Y=%d", &w.y);
    std::sscanf(line.c_str(), "WIDTH=%d", &w.width);
    std::sscanf(line.c_str(), "HEIGHT=%d", &w.height);
  }
  return windows;
}

// Polls `found` every 100 ms for up to `limit`; what it found last.
template <typename Found>
auto PollFor(std::chrono::seconds limit, Found found) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto result = found();
  while (!result && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = found();
  }
  return result;
}

bool IsMainWindow(const WindowGeometry& w) { return w.width == 791 && w.height == 549; }

// The program's windows other than the main window and its tray icon: a balloon or a popup.
std::optional<WindowGeometry> AlertWindow(const std::string& display_env) {
  for (const WindowGeometry& w : VisibleWindows(display_env, "--classname vellora")) {
    if (!IsMainWindow(w) && w.width > 40 && w.height > 40) return w;
  }
  return std::nullopt;
}

bool MainWindowVisible(const std::string& display_env) {
  for (const WindowGeometry& w : VisibleWindows(display_env, "--classname vellora")) {
    if (IsMainWindow(w)) return true;
  }
  return false;
}

void ClickAtOnce(const std::string& display_env, int x, int y) {
  testing::CommandOutput("env " + display_env + " xdotool mousemove " + std::to_string(x) + " " +
                         std::to_string(y));
  testing::CommandOutput("env " + display_env + " xdotool click 1");
}

// Where the desktop shows an alert.
enum class Desktop { kTray, kNotificationService, kNeither };

const char* Name(Desktop desktop) {
  switch (desktop) {
    case Desktop::kTray:
      return "Tray";
    case Desktop::kNotificationService:
      return "NotificationService";
    case Desktop::kNeither:
      return "Neither";
  }
  return "";
}

void PrintTo(Desktop desktop, std::ostream* out) { *out << Name(desktop); }

// A virtual X server and a session bus of their own, with a tray host (trayer) or a notification
// daemon (dunst, whose notifications act on a left click) or neither, and the sample site;
// everything ends with the test.
class DesktopTest : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/xdotool",
                             "/usr/bin/trayer", "/usr/bin/dunst", "/usr/bin/dbus-monitor"}) {
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    display_env_ = StartXvfb(xvfb_);
    ASSERT_FALSE(display_env_.empty());
    bus_env_ = StartSessionBus(bus_, bus_dir_.Path());
    ASSERT_FALSE(bus_env_.empty());
    const std::vector<std::string> env = {display_env_, bus_env_};
    if (GetParam() == Desktop::kTray) {
      tray_host_.emplace(std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom", "--align",
                                                  "right", "--widthtype", "pixel", "--width", "100",
                                                  "--heighttype", "pixel", "--height", "24"},
                         env);
      panel_ = PollFor(std::chrono::seconds(10), [this]() -> std::optional<WindowGeometry> {
        const auto panels = VisibleWindows(display_env_, "--name '^panel$'");
        if (panels.empty()) return std::nullopt;
        return panels.front();
      });
      ASSERT_TRUE(panel_) << "the tray host did not start";
    }
    if (GetParam() == Desktop::kNotificationService) {
      WriteBytes(bus_dir_ / "dunstrc", "[global]\nmouse_left_click = do_action, close_current\n");
      // What reaches the daemon, read off the bus.
      const int log_fd = open((bus_dir_ / "bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(log_fd, 0);
      bus_monitor_.emplace(std::vector<std::string>{"/usr/bin/dbus-monitor", "--session",
                                                    "interface='org.freedesktop.Notifications'"},
                           env, log_fd);
      close(log_fd);
      notification_daemon_.emplace(
          std::vector<std::string>{"/usr/bin/dunst", "-config", (bus_dir_ / "dunstrc").string()},
          env);
      ASSERT_TRUE(PollFor(std::chrono::seconds(10), [this] {
        return testing::CommandOutput("env " + bus_env_ +
                                      " dbus-send --session --print-reply "
                                      "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                      "org.freedesktop.DBus.NameHasOwner "
                                      "string:org.freedesktop.Notifications 2>/dev/null")
                   .find("boolean true") != std::string::npos;
      })) << "the notification daemon did not start";
    }
    site_.emplace(run_dir_ / "requests.log", std::vector<std::string>{});
    ASSERT_FALSE(site_->host.empty());
  }

  // Seeds a run directory with one route whose every fare is a bargain, searched every three
  // seconds (the saved three minutes, with a minute of a second), and the program beside it.
  void SeedRunDirectory(const std::filesystem::path& dir, const char* alert_mode) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(VELLORA_PATH, dir / "vellora",
                               std::filesystem::copy_options::overwrite_existing);
    WriteBytes(dir / "data.dat",
               Text::FromUtf8(std::string("[1201080000]\r\n出发城市=北京\r\n到达城市=上海\r\n"
                                          "出发日期=2099-01-15\r\n心理价位=99999\r\n提示方式=") +
                              alert_mode + "\r\n")
                   .Bytes());
    WriteBytes(dir / "Refresh_time.dat", "[Refresh_time]\r\ntime=3\r\n");
    std::filesystem::copy_file(std::filesystem::path(VELLORA_PATH).parent_path() / "ts.mp3",
                               dir / "ts.mp3");
  }

  std::vector<std::string> ProgramEnv() const {
    std::vector<std::string> env = site_->HostSettings();
    env.insert(env.end(), {display_env_, bus_env_, "QT_QPA_PLATFORM=xcb", "VELLORA_MINUTE_MS=1000",
                           "XDG_RUNTIME_DIR=" + bus_dir_.Path().string()});
    return env;
  }

  // Hides the main window to the tray with its minimise button; whether it went.
  bool HideToTray() {
    ClickAtOnce(display_env_, 116 + 744 + 8, 98 + 5 + 8);
    return PollFor(std::chrono::seconds(10), [this] { return !MainWindowVisible(display_env_); });
  }

  // The panel is read afresh each time: the tray host may still move it to its edge after it
  // first shows.
  std::optional<WindowGeometry> TrayIcon() {
    const auto panels = VisibleWindows(display_env_, "--name '^panel$'");
    if (panels.empty()) return std::nullopt;
    for (const WindowGeometry& w : VisibleWindows(display_env_, "--classname vellora")) {
      if (panels.front().Contains(w)) return w;
    }
    return std::nullopt;
  }

  std::optional<Child> xvfb_;
  std::string display_env_;
  TempDir bus_dir_;
  std::optional<Child> bus_;
  std::string bus_env_;
  std::optional<Child> tray_host_;
  std::optional<WindowGeometry> panel_;
  std::optional<Child> bus_monitor_;
  std::optional<Child> notification_daemon_;
  TempDir run_dir_;
  std::optional<RunningSite> site_;
};

INSTANTIATE_TEST_SUITE_P(On, DesktopTest,
                         ::testing::Values(Desktop::kTray, Desktop::kNotificationService,
                                           Desktop::kNeither),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST_P(DesktopTest, ABargainAlertsTheUserAndAClickOnTheAlertBringsTheWindowBack) {
  SeedRunDirectory(run_dir_.Path(), "气泡");
  Child vellora({(run_dir_ / "vellora").string()}, ProgramEnv());
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir_ / "screen.png", vellora, colours)) << colours;

  if (GetParam() == Desktop::kTray) {
    // The icon sits embedded in the tray host's panel, and a click on it restores the window.
    const std::optional<WindowGeometry> icon =
        PollFor(std::chrono::seconds(10), [this] { return TrayIcon(); });
    if (!icon) {
      std::ostringstream seen;
      for (const char* search : {"--name '^panel$'", "--classname vellora"}) {
        for (const WindowGeometry& w : VisibleWindows(display_env_, search)) seen << w << "; ";
      }
      FAIL() << "the tray icon was not embedded; panel and program windows: " << seen.str();
    }
    ASSERT_TRUE(HideToTray());
    // A balloon by the tray may cover the icon's upper part: a click on its lower edge.
    EXPECT_TRUE(PollFor(std::chrono::seconds(15), [&] {
      ClickAtOnce(display_env_, icon->x + icon->width / 2, icon->y + icon->height - 3);
      return MainWindowVisible(display_env_);
    })) << "a click on the tray icon did not restore the window";

    // Hidden again, the next search's balloon comes up by the icon, and a click on it restores.
    ASSERT_TRUE(HideToTray());
    std::optional<WindowGeometry> balloon;
    ASSERT_TRUE(PollFor(std::chrono::seconds(15), [&] {
      balloon = AlertWindow(display_env_);
      // Title and four lines: taller than the hide's two-line balloon.
      return balloon && balloon->height > 90;
    })) << "no alert balloon";
    EXPECT_LT(std::abs(balloon->x + balloon->width - (icon->x + icon->width)), 60);
    ClickAtOnce(display_env_, balloon->x + balloon->width / 2, balloon->y + balloon->height / 3);
    EXPECT_TRUE(PollFor(std::chrono::seconds(10), [this] {
      return MainWindowVisible(display_env_);
    })) << "a click on the balloon did not restore the window";
  }

  if (GetParam() == Desktop::kNotificationService) {
    // The notification reaches the daemon with the balloon's title and its four lines.
    std::string log;
    ASSERT_TRUE(PollFor(std::chrono::seconds(20), [&] {
      log = testing::ReadBytes(bus_dir_ / "bus.log");
      return log.find("发现时间: ") != std::string::npos;
    })) << log;
    const std::size_t notify = log.find("member=Notify");
    ASSERT_NE(notify, std::string::npos) << log;
    const std::string call = log.substr(notify);
    for (const char* part : {"string \"发现特价机票\"",
                             "string \"监控航线: 北京-上海\n出发日期: 2099-01-15\n实际价格: ￥",
                             "\n发现时间: ", "string \"default\""}) {
      EXPECT_NE(call.find(part), std::string::npos) << part << "\n" << call;
    }
    EXPECT_FALSE(AlertWindow(display_env_)) << "the popup came up beside the notification";

    // A click on the notification gives the program's window the focus back.
    const std::optional<WindowGeometry> shown =
        PollFor(std::chrono::seconds(10), [this]() -> std::optional<WindowGeometry> {
          const auto windows = VisibleWindows(display_env_, "--classname dunst");
          if (windows.empty()) return std::nullopt;
          return windows.front();
        });
    ASSERT_TRUE(shown) << "dunst shows no notification";
    testing::CommandOutput("env " + display_env_ + " xdotool windowfocus " + shown->id);
    const std::string main_id = VisibleWindows(display_env_, "--name '^Vellora$'").at(0).id;
    EXPECT_TRUE(PollFor(std::chrono::seconds(15), [&] {
      const auto now_shown = VisibleWindows(display_env_, "--classname dunst");
      if (!now_shown.empty()) {
        ClickAtOnce(display_env_, now_shown[0].x + now_shown[0].width / 2,
                    now_shown[0].y + now_shown[0].height / 2);
      }
      return testing::CommandOutput("env " + display_env_ + " xdotool getwindowfocus") ==
             main_id + "\n";
    })) << "a click on the notification did not bring the window back";
    EXPECT_NE(testing::ReadBytes(bus_dir_ / "bus.log").find("member=ActionInvoked"),
              std::string::npos);
  }

  if (GetParam() == Desktop::kNeither) {
    // The popup in the screen's lower right corner, over the other windows.
    const std::optional<WindowGeometry> popup =
        PollFor(std::chrono::seconds(20), [this] { return AlertWindow(display_env_); });
    ASSERT_TRUE(popup) << "no alert popup";
    EXPECT_GT(popup->x + popup->width, 900);
    EXPECT_GT(popup->y + popup->height, 650);
  }
  EXPECT_TRUE(vellora.Running());
}

// Only a tray lets the window hide.
class TrayDesktopTest : public DesktopTest {};
INSTANTIATE_TEST_SUITE_P(On, TrayDesktopTest, ::testing::Values(Desktop::kTray),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST_P(TrayDesktopTest, ASecondStartInTheSameRunDirectoryShowsTheFirstAndEnds) {
  SeedRunDirectory(run_dir_.Path(), "音乐");
  Child first({(run_dir_ / "vellora").string()}, ProgramEnv());
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir_ / "screen.png", first, colours)) << colours;
  ASSERT_TRUE(PollFor(std::chrono::seconds(10), [this] { return TrayIcon(); }));
  ASSERT_TRUE(HideToTray());

  Child second({(run_dir_ / "vellora").string()}, ProgramEnv());
  EXPECT_EQ(second.ExitCode(std::chrono::seconds(20)), 0);
  EXPECT_TRUE(PollFor(std::chrono::seconds(10), [this] { return MainWindowVisible(display_env_); }))
      << "the first program's window stayed hidden";

  // A program in another run directory is a program of its own: two windows.
  const auto two_windows = [this] {
    return VisibleWindows(display_env_, "--name '^Vellora$'").size() == 2;
  };
  TempDir other_dir;
  SeedRunDirectory(other_dir.Path(), "音乐");
  Child other({(other_dir / "vellora").string()}, ProgramEnv());
  EXPECT_TRUE(PollFor(std::chrono::seconds(20), two_windows)) << "the other program did not show";

  // A program killed outright leaves its lock behind; the next start is the first again.
  first.Kill();
  Child next({(run_dir_ / "vellora").string()}, ProgramEnv());
  EXPECT_TRUE(PollFor(std::chrono::seconds(20), two_windows)) << "the next program did not show";
}

// A channel typed into 提醒设置, opened from the tray menu, gets a test alert and then the
// cycle's alerts, through the real Apprise; its password shows nowhere.
TEST_P(TrayDesktopTest, AChannelSetInTheSettingsWindowGetsTheAlerts) {
  SeedRunDirectory(run_dir_.Path(), "气泡");
  testing::Webhook hook;
  const std::string password = "Pw7secret";
  const std::string address = hook.Address("/fares", "vellora:" + password + "@");
  const int err_fd = open((run_dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err_fd, 0);
  Child vellora({(run_dir_ / "vellora").string()}, ProgramEnv(), err_fd, err_fd);
  close(err_fd);
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir_ / "screen.png", vellora, colours)) << colours;
  const std::optional<WindowGeometry> icon =
      PollFor(std::chrono::seconds(10), [this] { return TrayIcon(); });
  ASSERT_TRUE(icon) << "the tray icon was not embedded";

  // The tray menu: 显示界面, 提醒设置..., 仅在降价时提醒, 退出系统.
  std::optional<std::pair<int, int>> window;
  ASSERT_TRUE(PollFor(std::chrono::seconds(20), [&] {
    testing::CommandOutput("env " + display_env_ + " xdotool mousemove " +
                           std::to_string(icon->x + icon->width / 2) + " " +
                           std::to_string(icon->y + icon->height / 2) + " click 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    testing::CommandOutput("env " + display_env_ + " xdotool key Down Down Return");
    window = PollFor(std::chrono::seconds(3),
                     [&] { return WindowPosition(display_env_, "^提醒设置$"); });
    return window.has_value();
  })) << "提醒设置 did not open from the tray menu";
  const auto [wx, wy] = *window;

  // The first row's address cell (below the page tabs and the table's header): a click, the
  // address typed, Enter.
  ClickAt(display_env_, wx + 200, wy + 29 + 4 + 24 + 4 + 25 + 15);
  testing::CommandOutput("env " + display_env_ + " xdotool type --delay 5 '" + address + "'");
  testing::CommandOutput("env " + display_env_ + " xdotool key Return");
  // 发送测试: the test alert arrives, and the row says so.
  ClickAt(display_env_, wx + 640 - 270 + 40, wy + 29 + 406 + 13);
  ASSERT_TRUE(hook.WaitForPosts(1, std::chrono::seconds(30))) << "no test alert";
  EXPECT_NE(hook.Posts()[0].body.find(testing::PythonJsonString("Vellora 测试提醒")),
            std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // for the row's result to show
  const std::string crop = "--crop=" + std::to_string(wx) + "," + std::to_string(wy) + ",640,470";
  testing::CommandOutput("env " + display_env_ + " QT_QPA_PLATFORM=xcb " + GRAB_SCREEN_PATH + " " +
                         crop + " " + SCREENSHOT_DIR + "/notify-settings.png");

  // 保存: Apprise reads the address, the window closes, and the next cycle's alert arrives.
  ClickAt(display_env_, wx + 640 - 180 + 40, wy + 29 + 406 + 13);
  EXPECT_TRUE(PollFor(std::chrono::seconds(30), [&] {
    return !WindowPosition(display_env_, "^提醒设置$").has_value();
  })) << "提醒设置 stayed open after 保存";
  EXPECT_NE(testing::ReadBytes(run_dir_ / "settings.dat").find(address), std::string::npos);
  ASSERT_TRUE(hook.WaitForPosts(2, std::chrono::seconds(30))) << "no alert after saving";
  const std::string alert = hook.Posts()[1].body;
  EXPECT_NE(alert.find(testing::PythonJsonString("发现特价机票")), std::string::npos);
  EXPECT_NE(alert.find(testing::PythonJsonString("监控航线: 北京-上海").substr(1, 30)),
            std::string::npos);
  EXPECT_EQ(hook.Posts()[1].authorization.find("Basic "), 0U) << "the user and password went";
  EXPECT_EQ(testing::ReadBytes(run_dir_ / "stderr.txt").find(password), std::string::npos)
      << "the password was printed";
  EXPECT_TRUE(vellora.Running());
}

// Where the desktop plays no part.
class BareDesktopTest : public DesktopTest {};
INSTANTIATE_TEST_SUITE_P(On, BareDesktopTest, ::testing::Values(Desktop::kNeither),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST_P(BareDesktopTest, MusicAlertsWithoutASoundServerLeaveTheTerminalQuiet) {
  SeedRunDirectory(run_dir_.Path(), "音乐");
  const int err_fd = open((run_dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err_fd, 0);
  std::vector<std::string> env = ProgramEnv();
  // Nowhere to play: no PulseAudio, PipeWire or ALSA device answers.
  env.insert(env.end(), {"PULSE_SERVER=unix:" + (bus_dir_ / "none").string(),
                         "PIPEWIRE_REMOTE=" + (bus_dir_ / "none").string(),
                         "ALSA_CONFIG_PATH=" + (bus_dir_ / "none").string()});
  Child vellora({(run_dir_ / "vellora").string()}, env, -1, err_fd);
  close(err_fd);
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir_ / "screen.png", vellora, colours)) << colours;
  // Three searches, each of which alerts.
  ASSERT_TRUE(PollFor(std::chrono::seconds(30), [this] {
    return LinesWith(run_dir_ / "requests.log", "/search.action").size() >= 3;
  }));
  const std::string printed = testing::ReadBytes(run_dir_ / "stderr.txt");
  std::size_t sound_lines = 0;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("QStandardPaths") == std::string::npos) ++sound_lines;
  }
  EXPECT_LE(sound_lines, 1u) << printed;
  EXPECT_TRUE(vellora.Running());
}

// A site that refuses with "429, come back in 5 s" gets one request, and the next only after
// those seconds, though the program's refresh interval is 3 s.
TEST_P(BareDesktopTest, ASiteThatRefusesIsLeftAloneUntilItsPauseEnds) {
  SeedRunDirectory(run_dir_.Path(), "气泡");
  const std::size_t colon = site_->host.rfind(':');
  httplib::Client control("127.0.0.1", std::stoi(site_->host.substr(colon + 1)));
  const auto route = [&](const std::string& mode) {
    const auto answer = control.Get(
        "/_sample/route?begin=%E5%8C%97%E4%BA%AC&end=%E4%B8%8A%E6%B5%B7&retry_after=5&mode=" +
        mode);
    return answer && answer->status == 200;
  };
  ASSERT_TRUE(route("limited"));
  Child vellora({(run_dir_ / "vellora").string()}, ProgramEnv());
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir_ / "screen.png", vellora, colours)) << colours;
  const auto searches = [this] { return LinesWith(run_dir_ / "requests.log", "/search.action"); };
  ASSERT_TRUE(PollFor(std::chrono::seconds(20), [&] { return searches().size() >= 1; }));
  const auto refused = std::chrono::steady_clock::now();
  ASSERT_TRUE(route("normal"));
  ASSERT_TRUE(PollFor(std::chrono::seconds(20), [&] { return searches().size() >= 2; }));
  const auto next = std::chrono::steady_clock::now() - refused;
  EXPECT_GE(next, std::chrono::milliseconds(4500)) << "asked again within the site's pause";
  EXPECT_TRUE(vellora.Running());
}

// A route with 日期浮动=2 and a departure window: the real program searches its five dates on
// the sample site and alerts (to a channel on loopback, where the text can be read) with the
// cheapest flight before noon of them all, naming its date.
TEST_P(BareDesktopTest, ARouteWithOptionsIsMarkedFromTheCheapestMatchingFlightOfItsDates) {
  if (access("/usr/bin/apprise", X_OK) != 0) GTEST_SKIP() << "apprise is not installed";
  SeedRunDirectory(run_dir_.Path(), "气泡");
  const auto data = run_dir_ / "data.dat";
  WriteBytes(data, testing::ReadBytes(data) +
                       Text::FromUtf8("日期浮动=2\r\n起飞时段=00:00-12:00\r\n").Bytes());
  testing::Webhook hook;
  WriteBytes(run_dir_ / "settings.dat", "[Notify]\r\nurl1=" + hook.Address("/fares") + "\r\n");
  ::chmod((run_dir_ / "settings.dat").c_str(), 0600);
  const auto started = std::chrono::system_clock::now();
  Child vellora({(run_dir_ / "vellora").string()}, ProgramEnv());
  std::string colours;
  ASSERT_TRUE(WaitForWindow(display_env_, run_dir_ / "screen.png", vellora, colours)) << colours;
  ASSERT_TRUE(hook.WaitForPosts(1, std::chrono::seconds(60))) << "no alert";
  const std::string alert = hook.Posts()[0].body;
  const auto json_text = [](const std::string& utf8) {
    const std::string quoted = testing::PythonJsonString(utf8);
    return quoted.substr(1, quoted.size() - 2);
  };

  // The five dates, the route's own first, each asked for (first pages only).
  std::vector<std::string> dates;
  for (const std::string& line : LinesWith(run_dir_ / "requests.log", "search.action?begin=")) {
    const std::size_t at = line.find("date=");
    if (at != std::string::npos) dates.push_back(line.substr(at + 5, 8));
  }
  ASSERT_GE(dates.size(), 5U);
  EXPECT_EQ(std::vector<std::string>(dates.begin(), dates.begin() + 5),
            (std::vector<std::string>{"20990115", "20990114", "20990116", "20990113", "20990117"}));

  // The site's fares drift by the minute: the alert is the cheapest flight before noon of the
  // five dates in one of the minutes the program ran.
  bool matched = false;
  std::string candidates;
  for (auto minute = started - std::chrono::minutes(1); minute <= std::chrono::system_clock::now();
       minute += std::chrono::minutes(1)) {
    int best_price = 0;
    std::string best_date;
    for (const char* date :
         {"2099-01-15", "2099-01-14", "2099-01-16", "2099-01-13", "2099-01-17"}) {
      std::string compact(date);
      compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
      for (const auto& flight : sample_site::FlightsFor("北京", "上海", compact, minute)) {
        if (flight.departure_minute >= 12 * 60) continue;
        if (best_date.empty() || flight.price < best_price) {
          best_price = flight.price;
          best_date = date;
        }
      }
    }
    candidates += best_date + " ￥" + std::to_string(best_price) + "; ";
    if (alert.find(json_text("出发日期: " + best_date)) != std::string::npos &&
        alert.find(json_text("实际价格: ￥" + std::to_string(best_price))) != std::string::npos) {
      matched = true;
    }
  }
  EXPECT_TRUE(matched) << "expected one of " << candidates << "\nalert: " << alert;
  EXPECT_TRUE(vellora.Running());
}

// Whether `command` exits with 0; its output goes to `output`.
bool Succeeds(const std::string& command, std::string& output) {
  output = testing::CommandOutput(command + " 2>&1; echo \"exit $?\"");
  return output.ends_with("exit 0\n");
}

TEST(PackageTest, TheDebianPackageInstallsItsFilesAndStartsFromItsDesktopEntry) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/cpack", "/usr/bin/dpkg-deb",
                           "/usr/bin/desktop-file-validate", "/usr/bin/appstreamcli"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir scratch;
  std::string output;
  ASSERT_TRUE(Succeeds(
      "cpack -G DEB --config '" CPACK_CONFIG_PATH "' -B '" + (scratch / "package").string() + "'",
      output))
      << output;
  std::filesystem::path deb;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "package")) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << output;
  ASSERT_TRUE(Succeeds("dpkg-deb --field '" + deb.string() + "' Depends", output)) << output;
  for (const char* package : {"libqt6widgets6", "libqt6multimedia6", "gstreamer1.0-plugins-good",
                              "libcurl4", "libsqlite3-0", "libqt6charts6"}) {
    EXPECT_NE(output.find(package), std::string::npos) << output;
  }
  ASSERT_TRUE(Succeeds("dpkg-deb --field '" + deb.string() + "' Recommends", output)) << output;
  EXPECT_NE(output.find("apprise"), std::string::npos) << output;
  EXPECT_NE(output.find("qt6-wayland"), std::string::npos) << output;
  const std::filesystem::path root = scratch / "root";
  ASSERT_TRUE(Succeeds("dpkg-deb -x '" + deb.string() + "' '" + root.string() + "'", output))
      << output;

  for (const char* file :
       {"usr/bin/vellora", "usr/lib/vellora/vellora-price-chart.so", "usr/share/vellora/ts.mp3",
        "usr/share/applications/com.example.vellora.desktop",
        "usr/share/metainfo/com.example.vellora.metainfo.xml",
        "usr/share/icons/hicolor/16x16/apps/com.example.vellora.png",
        "usr/share/icons/hicolor/32x32/apps/com.example.vellora.png",
        "usr/share/icons/hicolor/48x48/apps/com.example.vellora.png",
        "usr/share/icons/hicolor/64x64/apps/com.example.vellora.png",
        "usr/share/icons/hicolor/128x128/apps/com.example.vellora.png",
        "usr/share/icons/hicolor/256x256/apps/com.example.vellora.png",
        "usr/share/icons/hicolor/scalable/apps/com.example.vellora.svg"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(root / file)) << file;
  }
  // The installed program finds its chart library, and the library loads with the package's
  // dependencies and offers the program's entry point.
  const std::filesystem::path chart_library = FindPriceChartLibrary(root / "usr/bin");
  EXPECT_EQ(chart_library, (root / "usr/lib/vellora/vellora-price-chart.so").lexically_normal());
  if (void* library = dlopen(chart_library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(dlsym(library, kNewPriceChartSymbol), nullptr);
    dlclose(library);
  } else {
    ADD_FAILURE() << dlerror();
  }
  const std::filesystem::path entry = root / "usr/share/applications/com.example.vellora.desktop";
  EXPECT_TRUE(Succeeds("desktop-file-validate '" + entry.string() + "'", output)) << output;
  EXPECT_EQ(output.find("error:"), std::string::npos) << output;
  // A second main category lists the program twice in some menus.
  EXPECT_EQ(output.find("hint:"), std::string::npos) << output;
  // One name: the entry, its icon, the AppStream id and the program's Wayland app id.
  EXPECT_EQ(LinesWith(entry, "Icon="), std::vector<std::string>{"Icon=com.example.vellora"});
  EXPECT_TRUE(Succeeds("appstreamcli validate --no-net '" +
                           (root / "usr/share/metainfo/com.example.vellora.metainfo.xml").string() +
                           "'",
                       output))
      << output;

  // Started as a menu would: the entry's Exec line, with the package's bin on the PATH.
  std::string exec;
  for (const std::string& line : LinesWith(entry, "Exec=")) exec = line.substr(5);
  ASSERT_EQ(exec, "vellora");
  std::optional<Child> xvfb;
  const std::string display_env = StartXvfb(xvfb);
  ASSERT_FALSE(display_env.empty());
  const char* path = getenv("PATH");
  Child vellora(
      {"/bin/sh", "-c", "exec " + exec},
      {display_env, "PATH=" + (root / "usr/bin").string() + ":" + (path ? path : ""),
       "XDG_DATA_HOME=" + (scratch / "data").string(), "XDG_RUNTIME_DIR=" + scratch.Path().string(),
       "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch / "none").string(), "QT_QPA_PLATFORM=xcb",
       "VELLORA_HOME_HOST=127.0.0.1:9", "VELLORA_COUNTER_HOST=127.0.0.1:9",
       "VELLORA_SEARCH_HOST=127.0.0.1:9"});
  std::string colours;
  EXPECT_TRUE(WaitForWindow(display_env, scratch / "screen.png", vellora, colours)) << colours;
  // Its data lives in the user's directory, not beside the installed program.
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "data" / "vellora"));
  std::vector<std::string> in_bin;
  for (const auto& file : std::filesystem::directory_iterator(root / "usr/bin")) {
    in_bin.push_back(file.path().filename().string());
  }
  EXPECT_EQ(in_bin, std::vector<std::string>{"vellora"});
}

}  // namespace
}  // namespace vellora
