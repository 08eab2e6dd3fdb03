/*
 * Drives the main window that MainWindowFixture builds: its start-up state, the columns of the
 * monitor list, the date line, the refresh timer read from Refresh_time.dat, exit confirmation,
 * help and link labels, the list background, tray behaviour and the owners of modal windows. A
 * modal window runs its own event loop, so the click that opens one does not return until the
 * modal closes. Each such window is answered by a zero-delay timer (AnswerNextModal or an inline
 * lambda) that is queued before that click. Tests that restart inside a loop reset window_ before
 * each Start.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "platform/qt/qt_text.h"
#include "seed_routes.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Answers the next modal window when it appears: clicks the named button, or closes it.
void AnswerNextModal(const QString& button_name) {
  // The zero-delay timer fires inside the modal's own event loop, after the modal is shown. An
  // empty name closes it without any button, which the exit tests expect to act as cancel.
  QTimer::singleShot(0, [button_name] {
    QWidget* modal = QApplication::activeModalWidget();
    // An ASSERT inside the lambda only returns from the lambda, but gtest still records the
    // failure.
    ASSERT_NE(modal, nullptr);
    if (button_name.isEmpty()) {
      modal->close();
      return;
    }
    auto* button = modal->findChild<QAbstractButton*>(button_name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  });
}

std::string Utf8(const QString& string) { return string.toStdString(); }

// Adds lookups by UTF-8 object name over the shared fixture.
class MainWindowTest : public testing::MainWindowFixture {
 protected:
  template <typename T>
  T* Find(const char* name) {
    return window_->findChild<T*>(QString::fromUtf8(name));
  }
  // Dereferences the lookup without a check, so the named label must exist.
  std::string LabelText(const char* name) { return Utf8(Find<QLabel>(name)->text()); }
};

// With no data.dat the list is empty, the side panel stays hidden and the status says no routes.
TEST_F(MainWindowTest, StartWithoutRoutes) {
  Start();
  EXPECT_EQ(Find<QTreeWidget>("超级列表框_监控列表")->topLevelItemCount(), 0);
  EXPECT_FALSE(Find<QWidget>("图片框_左侧备注")->isVisible());
  EXPECT_EQ(LabelText("透明标签_刷新状态"), "状态:暂无航线");
  EXPECT_EQ(window_->height(), 549);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(MainWindowTest, StartWithRoutesShowsRowZeroAndColumns) {
  // kThreeRoutes puts three routes in data.dat; row 0 is the one shown in the side panel.
  Seed("data.dat", testing::kThreeRoutes);
  Start();
  auto* list = Find<QTreeWidget>("超级列表框_监控列表");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_TRUE(Find<QWidget>("图片框_左侧备注")->isVisible());
  EXPECT_EQ(LabelText("透明标签_出发地到达地_左侧"), "青岛-成都");
  EXPECT_EQ(LabelText("透明标签_出发日期_左侧"), "2013-01-11");
  EXPECT_EQ(LabelText("透明标签_ID"), "ID:");
  EXPECT_EQ(LabelText("透明标签_ID_左侧"), "0110080000");
  EXPECT_EQ(LabelText("透明标签_刷新状态"), "状态:等待中...");

  // Expected title, width and alignment for each column; a width of 0 stands for a hidden column.
  struct Column {
    const char* title;
    int width;
    Qt::Alignment alignment;
  };
  const Column columns[] = {
      {"ID", 0, Qt::AlignLeft | Qt::AlignVCenter}, {"出发城市", 80, Qt::AlignCenter},
      {"到达城市", 80, Qt::AlignCenter},           {"出发日期", 100, Qt::AlignCenter},
      {"心理价位", 80, Qt::AlignCenter},           {"提示方式", 80, Qt::AlignCenter},
      {"当前最低", 120, Qt::AlignCenter},          {"有票", 60, Qt::AlignCenter},
  };
  ASSERT_EQ(list->columnCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Utf8(list->headerItem()->text(i)), columns[i].title);
    // A hidden column compares as width 0, so the ID column passes only while it is hidden.
    EXPECT_EQ(list->isColumnHidden(i) ? 0 : list->columnWidth(i), columns[i].width) << i;
    // Alignment is read from row 1's cells: left and centred vertically for ID, centred for every
    // other column.
    EXPECT_EQ(Qt::Alignment(list->topLevelItem(1)->textAlignment(i)), columns[i].alignment) << i;
  }
  // Column 5 shows row 1's 提示方式 value as stored.
  EXPECT_EQ(Utf8(list->topLevelItem(1)->text(5)), "音乐");
  auto* flights = Find<QTreeWidget>("超级列表框_最新10班信息");
  ASSERT_EQ(flights->columnCount(), 5);
  EXPECT_EQ(Utf8(flights->headerItem()->text(1)), "航空公司&航班号");
  EXPECT_EQ(flights->columnWidth(0), 40);
}

// A click on the list's empty space keeps the panel on the last row shown. A click on a row moves
// the panel to that row and leaves the refresh status as it was.
TEST_F(MainWindowTest, ClicksOnTheMonitorList) {
  Seed("data.dat", testing::kThreeRoutes);
  Start();
  auto* list = Find<QTreeWidget>("超级列表框_监控列表");
  // Below the last row: no row is selected, the panel keeps row 0.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(50, list->viewport()->height() - 5));
  EXPECT_EQ(LabelText("透明标签_ID_左侧"), "0110080000");
  // The centre of row 2's rectangle, so the click lands on that row and not on a gap.
  const QRect row2 = list->visualItemRect(list->topLevelItem(2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2.center());
  EXPECT_EQ(LabelText("透明标签_出发地到达地_左侧"), "广州-西安");
  EXPECT_EQ(LabelText("透明标签_ID_左侧"), "0110080002");
  EXPECT_EQ(LabelText("透明标签_刷新状态"), "状态:等待中...");
  // An empty part again: the panel stays on row 2.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(50, list->viewport()->height() - 5));
  EXPECT_EQ(LabelText("透明标签_ID_左侧"), "0110080002");
}

TEST_F(MainWindowTest, DateLine) {
  struct Case {
    LocalDateTime now;
    const char* line;
  };
  // Month and day are written without leading zeros, followed by the weekday.
  const Case cases[] = {
      {{2013, 1, 11, 9, 0, 0}, "今天是 2013-1-11 星期五"},
      {{2013, 12, 1, 0, 0, 0}, "今天是 2013-12-1 星期日"},
  };
  Start();
  for (const Case& c : cases) {
    clock_.Set(c.now);
    // Calls the update directly instead of waiting for the one-second timer, so the label follows
    // the new clock at once.
    window_->UpdateDateLine();
    EXPECT_EQ(LabelText("透明标签_今天日期星期"), c.line);
  }
  EXPECT_EQ(Find<QTimer>("时钟_日期星期")->interval(), 1000);
  EXPECT_TRUE(Find<QTimer>("时钟_日期星期")->isActive());
}

// Each case rewrites or removes Refresh_time.dat and starts a new window, then checks the minutes
// read and whether the refresh timer runs.
TEST_F(MainWindowTest, RefreshTimerArmedFromTheStoredInterval) {
  struct Case {
    const char* stored;  // nullptr: no Refresh_time.dat
    int minutes;
    bool active;
    int interval;
  };
  // "5" gives 5 minutes, or 300000 ms. "2.9" is cut to 2, or 120000 ms. An empty or non-numeric
  // value gives 0, and "-3" is kept as -3; none of these arm the timer. A missing file leaves 0.
  const Case cases[] = {
      {"5", 5, true, 300000}, {"2.9", 2, true, 120000}, {"", 0, false, 0},
      {"abc", 0, false, 0},   {"-3", -3, false, 0},     {nullptr, 0, false, 0},
  };
  for (const Case& c : cases) {
    if (c.stored != nullptr) {
      WriteBytes(dir_ / "Refresh_time.dat",
                 std::string("[Refresh_time]\r\ntime=") + c.stored + "\r\n");
    } else {
      std::filesystem::remove(dir_ / "Refresh_time.dat");
    }
    // state_ outlives each window, so the minutes are reset first; each case then reads only its
    // own file.
    state_.RefreshMinutes = 0;
    // Destroys the previous case's window so Start builds a new one that reads the file again.
    window_.reset();
    Start();
    auto* timer = Find<QTimer>("时钟_定时刷新");
    EXPECT_EQ(state_.RefreshMinutes, c.minutes) << (c.stored ? c.stored : "none");
    EXPECT_EQ(timer->isActive(), c.active) << (c.stored ? c.stored : "none");
    if (c.active) {
      EXPECT_EQ(timer->interval(), c.interval);
    }
  }
}

// Cancel by button, closing the question without a button, and a close request from the system all
// keep the program running. Only confirmation removes data_below.dat, hides the tray and reports
// exit code 0 once.
TEST_F(MainWindowTest, ExitAsksAndOnlyConfirmationEndsTheProgram) {
  Start();
  // A file that a confirmed exit removes; while it is still there, no cancelled exit has acted.
  WriteBytes(dir_ / "data_below.dat", "[x]\r\n");
  // Checks every sign of a running program: window shown, tray shown, data_below.dat intact, no
  // exit code.
  const auto still_running = [&] {
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->Tray().IsShown());
    EXPECT_EQ(ReadBytes(dir_ / "data_below.dat"), "[x]\r\n");
    EXPECT_TRUE(exit_codes_.empty());
  };

  AnswerNextModal(QStringLiteral("图形按钮_退出取消"));
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_关闭"), Qt::LeftButton);
  still_running();

  AnswerNextModal(QString());  // closed without a button: cancel
  EXPECT_FALSE(window_->ConfirmExit());
  still_running();

  AnswerNextModal(QStringLiteral("图形按钮_退出取消"));
  // close() returning false means the window refused the close after the question was cancelled.
  EXPECT_FALSE(window_->close());  // a close request of the system asks the same
  still_running();

  AnswerNextModal(QStringLiteral("图形按钮_退出确认"));
  EXPECT_TRUE(window_->ConfirmExit());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data_below.dat"));
  EXPECT_FALSE(window_->Tray().IsShown());
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

// A confirmed exit with no data_below.dat still reports code 0, so the missing file is not treated
// as an error.
TEST_F(MainWindowTest, ConfirmingWithoutDataBelowStillEnds) {
  Start();
  AnswerNextModal(QStringLiteral("图形按钮_退出确认"));
  EXPECT_TRUE(window_->ConfirmExit());
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

TEST_F(MainWindowTest, HelpWindowIsModalAndKeepsItsLines) {
  Start();
  std::vector<std::string> lines;
  bool modal = false;
  // Queued before the click on 透明标签3; it reads the help text and clicks 图形按钮_确认, which lets that
  // click return.
  QTimer::singleShot(0, [&] {
    QWidget* help = QApplication::activeModalWidget();
    ASSERT_NE(help, nullptr);
    modal = help->objectName() == QStringLiteral("HelpWindow") && help->isModal();
    const QString text = help->findChild<QLabel*>(QStringLiteral("透明标签_提示内容"))->text();
    for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(Utf8(line));
    QTest::mouseClick(help->findChild<QAbstractButton*>(QStringLiteral("图形按钮_确认")),
                      Qt::LeftButton);
  });
  auto* help_label = Find<QLabel>("透明标签3");
  EXPECT_EQ(help_label->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(help_label, Qt::LeftButton);
  EXPECT_TRUE(modal);
  // Splitting on '\n' keeps the empty line, so the blank sixth line counts among the eight.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "1.主窗口上面列表框中显示的是所有监控航线信息");
  EXPECT_EQ(lines[4], "5.右键点击对应的监控航线可自动打开去哪儿官网进行查询和预定");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6].rfind("注:", 0), 0u);
  EXPECT_EQ(lines[7], "   此版本支持国内,国际航班查询");
  // Once the help window has closed, no modal window is left.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Each click appends one target to RecordingBrowser's opened list; the credit label's target is
// checked only for its scheme.
TEST_F(MainWindowTest, CreditLabelOpensTheHomePageAndFeedbackLinkTheMailAddress) {
  Start();
  auto* credit = Find<QLabel>("透明标签_作者信息");
  EXPECT_EQ(credit->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(credit, Qt::LeftButton);
  ASSERT_EQ(browser_.opened.size(), 1u);
  EXPECT_EQ(browser_.opened[0].Bytes().rfind("http://", 0), 0u);

  auto* feedback = Find<QLabel>("超级链接框_问题反馈");
  EXPECT_EQ(feedback->text(), QStringLiteral("软件问题反馈"));
  EXPECT_TRUE(feedback->font().underline());
  EXPECT_EQ(feedback->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(feedback, Qt::LeftButton);
  ASSERT_EQ(browser_.opened.size(), 2u);
  EXPECT_EQ(browser_.opened[1].Bytes(), "mailto:feedback@vellora.example.com");
}

TEST_F(MainWindowTest, ListBackgroundGoesThroughATemporaryFileThatIsNeverALink) {
  TempDir temp;
  // Points the window's temporary directory at this test's own TempDir through the temp variable,
  // which the window reads during start-up.
  setenv("temp", temp.Path().c_str(), 1);
  const auto victim = temp / "victim";
  WriteBytes(victim, "precious");
  // The file lives in the user's own directory of the temporary directory.
  const auto own = temp / ("vellora-" + std::to_string(getuid()));
  std::filesystem::create_directory(own);
  std::filesystem::permissions(own, std::filesystem::perms::owner_all);
  // A link planted at the exact file name the window writes, pointing at the victim file.
  std::filesystem::create_symlink(victim, own / "dozlin_lv.dzl");
  Start();
  // The file is written during start-up, so the variable can be cleared once Start returns.
  unsetenv("temp");
  // The victim's bytes are unchanged, so the write did not follow the link.
  EXPECT_EQ(ReadBytes(victim), "precious");
  // Reading through the link's path now gives a GIF, so the link was replaced by a regular file
  // and not written through.
  const std::string gif = ReadBytes(own / "dozlin_lv.dzl");
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  QImage image;
  ASSERT_TRUE(
      image.loadFromData(reinterpret_cast<const uchar*>(gif.data()), static_cast<int>(gif.size())));
  EXPECT_EQ(image.size(), QSize(501, 280));

  // The list shows the picture from its bottom edge up, tiled.
  const QImage shown = Find<QTreeWidget>("超级列表框_监控列表")
                           ->viewport()
                           ->grab()
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  // Both images are converted to RGB32 so their pixel values compare in one format.
  const QImage picture = image.convertToFormat(QImage::Format_RGB32);
  // The view is wider than the picture, so some samples wrap to a second tile through x modulo the
  // picture's width.
  ASSERT_GT(shown.width(), picture.width());
  int compared = 0;
  // Samples every third row upward from the bottom and every seventh column. Example: x 504 on a
  // 501-wide picture is compared with picture column 3 on the same row counted from the bottom.
  for (int up = 0; up < std::min(shown.height(), picture.height()); up += 3) {
    for (int x = 0; x < shown.width(); x += 7) {
      ASSERT_EQ(shown.pixel(x, shown.height() - 1 - up),
                picture.pixel(x % picture.width(), picture.height() - 1 - up))
          << "x " << x << ", " << up << " rows above the bottom";
      ++compared;
    }
  }
  // More than 1000 samples rule out a near-empty view passing with few comparisons.
  EXPECT_GT(compared, 1000);
}

// The minimise button and a system minimise both hide to the tray, each with one balloon. A tray
// Trigger or DoubleClick restores the window without a balloon.
TEST_F(MainWindowTest, MinimiseHidesToTheTrayAndTheTrayBringsItBack) {
  Start();
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_最小化"), Qt::LeftButton);
  // Runs pending events so the window has reacted to the click before the checks.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->Tray().BalloonsShown(), 1);

  auto* tray = window_->findChild<QSystemTrayIcon*>(QStringLiteral("托盘图标1"));
  // Emits the tray's signal directly, since a tray icon cannot be clicked from a test.
  emit tray->activated(QSystemTrayIcon::Trigger);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_EQ(window_->Tray().BalloonsShown(), 1);  // restoring shows none

  window_->showMinimized();  // a minimise by the system hides the same way
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->Tray().BalloonsShown(), 2);
  emit tray->activated(QSystemTrayIcon::DoubleClick);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_->isVisible());

  // The tray menu: "显示界面" restores, "退出系统" asks.
  auto* menu = tray->contextMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QStringLiteral("菜单"));
  // Four items; index 3 is the exit item, and triggering it asks the same question as the close
  // button.
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_EQ(Utf8(menu->actions()[0]->text()), "显示界面");
  EXPECT_EQ(Utf8(menu->actions()[1]->text()), "提醒设置...");
  EXPECT_EQ(Utf8(menu->actions()[2]->text()), "仅在降价时提醒");
  AnswerNextModal(QStringLiteral("图形按钮_退出取消"));
  menu->actions()[3]->trigger();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(exit_codes_.empty());
}

// With no tray, minimising keeps the window minimised but visible, and no balloon is counted.
TEST_F(MainWindowTest, WithoutATrayMinimisingKeepsTheWindowWithinReach) {
  tray_available_ = false;
  Start();
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_最小化"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_->isMinimized());
  EXPECT_TRUE(window_->isVisible());  // still in the task bar
  EXPECT_EQ(window_->Tray().BalloonsShown(), 0);
  // An alert without a tray still reaches the user, as a popup: at once without a session bus,
  // or once the bus has said that no notification service took it.
  window_->Tray().ShowBalloon("发现特价机票"_gbk, Text::FromGbk("x"), 30000);
  // Polls for up to ten seconds, as the popup may only appear after the session bus answers.
  EXPECT_TRUE(testing::SpinUntil(
      [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](const QWidget* widget) {
          return widget->objectName() == QStringLiteral("AlertPopup") && widget->isVisible();
        });
      },
      10000));
}

// GNOME has no tray: the tray menu's settings items are then on the window, where a right click
// on its free surface (here its caption strip) finds them; with a tray the click does nothing.
TEST_F(MainWindowTest, WithoutATrayTheSettingsAreReachableFromTheWindow) {
  Start();
  auto* strip = Find<QWidget>("图片框1");
  ASSERT_NE(strip, nullptr);
  // Sends a mouse context-menu event to the middle of the strip, 8 px from its top, then runs
  // events so any menu is shown before the check.
  const auto right_click = [strip] {
    const QPoint at(strip->width() / 2, 8);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, strip->mapToGlobal(at));
    QCoreApplication::sendEvent(strip, &event);
    QCoreApplication::processEvents();
  };
  auto* menu = Find<QMenu>("窗口菜单");
  ASSERT_NE(menu, nullptr);
  right_click();
  EXPECT_FALSE(menu->isVisible()) << "with a tray the window keeps its right click";

  // The fixture's callback reads tray_available_ each time it is asked, so this change takes
  // effect on the next click without restarting.
  tray_available_ = false;
  right_click();
  ASSERT_TRUE(menu->isVisible());
  std::vector<std::string> items;
  for (const QAction* action : menu->actions()) items.push_back(Utf8(action->text()));
  EXPECT_EQ(items, (std::vector<std::string>{"提醒设置...", "仅在降价时提醒"}));
  menu->close();
  // The same items as the tray's: a change in one shows in the other.
  menu->actions()[1]->trigger();
  const QList<QAction*> tray_items =
      window_->findChild<QSystemTrayIcon*>(QStringLiteral("托盘图标1"))->contextMenu()->actions();
  EXPECT_TRUE(tray_items[2]->isChecked());
  // Item 0 opens the 提醒设置 window; the loop polls up to five seconds for it to show.
  menu->actions()[0]->trigger();
  EXPECT_TRUE(testing::SpinUntil(
      [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->objectName() == QStringLiteral("提醒设置") && widget->isVisible()) {
            return true;
          }
        }
        return false;
      },
      5000));
}

// Every modal window has the window it locks as its owner: the window system keeps it above
// that window and places it over it (Wayland's compositor places windows itself).
TEST_F(MainWindowTest, ModalWindowsBelongToTheWindowTheyLock) {
  // Nested timers: the first answers the route editor and queues a second before clicking confirm.
  // The second closes the refusal message and queues a third, which closes the editor so the outer
  // click returns.
  Start();
  QWidget* editor_owner = nullptr;
  QWidget* message_owner = nullptr;
  QTimer::singleShot(0, [&] {
    QWidget* editor = QApplication::activeModalWidget();
    ASSERT_NE(editor, nullptr);
    // The parent widget of the modal is its owner; the editor's owner must be the main window.
    editor_owner = editor->parentWidget();
    // Saving an empty route is refused with a message over the editor.
    QTimer::singleShot(0, [&] {
      QWidget* message = QApplication::activeModalWidget();
      ASSERT_NE(message, nullptr);
      message_owner = message->parentWidget();
      EXPECT_TRUE(message->isWindow());
      message->close();
      QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    });
    QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("图形按钮_增加航线确认")),
                      Qt::LeftButton);
  });
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_增加航线"), Qt::LeftButton);
  EXPECT_EQ(editor_owner, &*window_);
  ASSERT_NE(message_owner, nullptr);
  // The refusal message belongs to the editor it appears over, not to the main window.
  EXPECT_EQ(message_owner->objectName(), QStringLiteral("RouteEditorWindow"));

  QWidget* exit_owner = nullptr;
  // Cancels the exit question, so the window still runs after its owner is read.
  QTimer::singleShot(0, [&exit_owner] {
    QWidget* confirm = QApplication::activeModalWidget();
    ASSERT_NE(confirm, nullptr);
    exit_owner = confirm->parentWidget();
    QTest::mouseClick(confirm->findChild<QAbstractButton*>(QStringLiteral("图形按钮_退出取消")),
                      Qt::LeftButton);
  });
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_关闭"), Qt::LeftButton);
  EXPECT_EQ(exit_owner, &*window_);
}

// The route menu has three items. With no current row, the booking item opens nothing; with row 0
// current, it opens the booking page for that route's cities and date.
TEST_F(MainWindowTest, RouteMenuOpensTheBookingPage) {
  Seed("data.dat", testing::kThreeRoutes);
  Start();
  auto* list = Find<QTreeWidget>("超级列表框_监控列表");
  auto* menu = Find<QMenu>("航线操作菜单");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(Utf8(menu->actions()[0]->text()), "到官网订票");
  EXPECT_EQ(Utf8(menu->actions()[1]->text()), "价格走势");
  EXPECT_EQ(Utf8(menu->actions()[2]->text()), "航线选项");

  // No row selected: the menu opens, its item does nothing.
  window_->OpenRouteMenu(QPoint(10, 10));
  EXPECT_TRUE(menu->isVisible());
  menu->actions()[0]->trigger();
  menu->hide();
  EXPECT_TRUE(browser_.opened.empty());

  list->setCurrentItem(list->topLevelItem(0));
  window_->OpenRouteMenu(QPoint(10, 10));
  menu->actions()[0]->trigger();
  menu->hide();
  ASSERT_EQ(browser_.opened.size(), 1u);
  // Compares the UTF-8 text: the scheme prefix and the path suffix are checked, and the host
  // between them is not.
  const std::string url = browser_.opened[0].ToUtf8();
  const std::string path =
      "/site/oneway_list.htm?searchDepartureAirport=青岛&searchArrivalAirport=成都"
      "&searchDepartureTime=2013-01-11&searchArrivalTime=2010-11-04&nextNDays=0"
      "&startSearch=true&from=fi_ont_search";
  EXPECT_EQ(url.rfind("http://", 0), 0u);
  EXPECT_EQ(url.substr(url.size() - path.size()), path);
  // The browser gets the cities percent-encoded as UTF-8.
  const QByteArray encoded = BrowserUrl(browser_.opened[0]).toEncoded();
  EXPECT_NE(encoded.indexOf("searchDepartureAirport=%E9%9D%92%E5%B2%9B&"), -1) << encoded.data();
}

}  // namespace
}  // namespace vellora
