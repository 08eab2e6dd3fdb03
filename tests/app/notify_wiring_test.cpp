// The main window's alert channels: the tray menu's 提醒设置... item and its one window, and a
// cycle's alert reaching a webhook through the real Apprise, with a hand-written bad address
// reported and skipped.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/main_window.h"
#include "app/notify_features.h"
#include "main_window_fixture.h"
#include "support/qt_wait.h"
#include "support/sample_site_fixture.h"
#include "support/webhook.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;

class NotifyWiringTest : public testing::MainWindowFixture {
 protected:
  NotifyWiringTest() {
    testing::Site().ResetRoutes();
    Seed("data.dat",
         "[0110080000]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n"
         "心理价位=99999\r\n提示方式=气泡\r\n");
  }
  std::string Status() { return window_->Status().GetText().ToUtf8(); }
  QMenu* TrayMenu() {
    return window_->findChild<QSystemTrayIcon*>(QStringLiteral("托盘图标1"))->contextMenu();
  }
  static int OpenSettingsWindows() {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("提醒设置") && widget->isVisible()) ++open;
    }
    return open;
  }
};

TEST_F(NotifyWiringTest, TheTrayMenuOpensOneSettingsWindow) {
  Start();
  QStringList names;
  for (QAction* action : TrayMenu()->actions()) names << action->text();
  EXPECT_EQ(names, (QStringList{QStringLiteral("显示界面"), QStringLiteral("提醒设置..."),
                                QStringLiteral("仅在降价时提醒"), QStringLiteral("退出系统")}));
  QAction* item = TrayMenu()->findChild<QAction*>(QStringLiteral("提醒设置..."));
  ASSERT_NE(item, nullptr);
  item->trigger();
  item->trigger();
  EXPECT_EQ(OpenSettingsWindows(), 1);
  window_.reset();  // the window goes with the program
  EXPECT_EQ(OpenSettingsWindows(), 0);
}

TEST_F(NotifyWiringTest, QuietHoursSavedInTheWindowReachTheMonitorAtOnce) {
  Start();
  EXPECT_FALSE(state_.Monitor.Search.quiet.has_value());
  TrayMenu()->findChild<QAction*>(QStringLiteral("提醒设置..."))->trigger();
  QWidget* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("提醒设置")) window = widget;
  }
  ASSERT_NE(window, nullptr);
  window->findChild<QCheckBox*>(QStringLiteral("选择框_夜间暂停"))->setChecked(true);
  window->findChild<QPushButton*>(QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(state_.Monitor.Search.quiet.has_value());
  EXPECT_EQ(*state_.Monitor.Search.quiet, (QuietHours{60, 420}));
  EXPECT_EQ(Status(), "状态:提醒设置已保存");
}

TEST_F(NotifyWiringTest, ACyclesAlertReachesTheSavedChannelAndABadAddressIsSkipped) {
  testing::Webhook hook;
  Seed("settings.dat", ("[Notify]\r\nurl1=" + hook.Address("/fares", "me:Pw7secret@") +
                        "\r\nurl2=not an address\r\n")
                           .c_str());
  Start();
  EXPECT_EQ(Status(), "状态:提醒地址无法使用,已跳过:url2");

  window_->RefreshTimer().SetPeriod(50);
  ASSERT_TRUE(testing::SpinUntil([&] { return Status() == "状态:搜索航线完毕"; }, 20000))
      << Status();
  window_->RefreshTimer().SetPeriod(0);
  ASSERT_EQ(window_->Tray().BalloonsShown(), 1);
  ASSERT_TRUE(testing::SpinUntil([&] { return !hook.Posts().empty(); }, 20000));
  const testing::Webhook::Post post = hook.Posts()[0];
  EXPECT_EQ(post.path, "/fares");
  EXPECT_NE(post.body.find("\"title\": " + testing::PythonJsonString("发现特价机票")),
            std::string::npos);
  EXPECT_NE(post.body.find(testing::PythonJsonString("监控航线: 北京-上海").substr(1, 20)),
            std::string::npos);
  EXPECT_EQ(Status().find("Pw7secret"), std::string::npos);
}

// A channel that cannot be reached is named by its row on the status line and in the tray tip,
// beside what the tip says already.
TEST_F(NotifyWiringTest, AFailedChannelIsNamedInTheTrayTipAndOnTheStatusLine) {
  testing::Webhook hook;
  Seed("settings.dat", ("[Notify]\r\nurl1=" + hook.Address("/fares") +
                        "\r\nurl2=json://me:Pw7secret@127.0.0.1:9/down\r\n")
                           .c_str());
  Start();
  auto* tray = window_->findChild<QSystemTrayIcon*>(QStringLiteral("托盘图标1"));
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Vellora"));
  // One cycle: a later one would write its own status over the failure's.
  window_->RefreshTimer().SetPeriod(50);
  ASSERT_TRUE(testing::SpinUntil([&] { return Status() == "状态:搜索航线完毕"; }, 20000))
      << Status();
  window_->RefreshTimer().SetPeriod(0);
  ASSERT_TRUE(testing::SpinUntil([&] { return Status() == "状态:提醒发送失败:第 2 行"; }, 30000))
      << Status();
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Vellora - 提醒发送失败:第 2 行"));
  EXPECT_EQ(hook.Posts().size(), 1U);
  EXPECT_EQ(tray->toolTip().indexOf(QStringLiteral("Pw7secret")), -1);
}

}  // namespace
}  // namespace vellora
