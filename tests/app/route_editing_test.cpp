// Adding, modifying and deleting routes through the real windows: the route editor, the city
// picker and the message window, opened from the main window's buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/main_window.h"
#include "main_window_fixture.h"
#include "platform/ini.h"
#include "platform/qt/chrome.h"
#include "platform/qt/qt_text.h"
#include "platform/safe_file.h"
#include "routes/ui/city_picker_window.h"
#include "routes/ui/message_window.h"
#include "seed_routes.h"
#include "support/disk_fault.h"
#include "support/qt_find.h"
#include "support/qt_modal.h"
#include "support/qt_wait.h"
#include "support/sample_site_fixture.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::FailingBelowRename;
using testing::FailingRename;

using testing::ModalScript;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

const QString kEditor = QStringLiteral("RouteEditorWindow");
const QString kMessage = QStringLiteral("MessageWindow");

std::string Utf8(const QString& string) { return string.toStdString(); }
std::string Gbk(const char* utf8) { return Text::FromUtf8(utf8).Bytes(); }

using testing::Child;
using testing::Click;

std::string MessageText(QWidget* message) {
  return Utf8(Child<QLabel>(message, "透明标签_提示内容")->text());
}
QWidget* Picker(QWidget* editor) {
  return editor->findChild<QWidget*>(QStringLiteral("CityPickerWindow"));
}
void FillEditor(QWidget* editor, const char* from, const char* to) {
  Child<QLineEdit>(editor, "编辑框_出发城市")->setText(QString::fromUtf8(from));
  Child<QLineEdit>(editor, "编辑框_到达城市")->setText(QString::fromUtf8(to));
}

// Answers every message window with its confirm button, keeping what each one said.
class MessageAnswers {
 public:
  MessageAnswers() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == last_ || modal->objectName() != kMessage) return;
      last_ = modal;
      texts.push_back(MessageText(modal));
      Click(modal, "图形按钮_确认");
    });
    timer_.start();
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
  QPointer<QWidget> last_;
};

// Whether a press on the window's own surface and a move with the button held move the window.
bool FollowsADrag(QWidget* window) {
  const QPoint before = window->pos();
  const QPointF inside(3, 3);
  const QPointF global = window->mapToGlobal(inside);
  const QPointF step(40, 30);
  QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(window, &press);
  QMouseEvent move(QEvent::MouseMove, inside + step, global + step, Qt::NoButton, Qt::LeftButton,
                   {});
  QApplication::sendEvent(window, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, inside + step, global + step, Qt::LeftButton,
                      Qt::NoButton, {});
  QApplication::sendEvent(window, &release);
  return window->pos() != before;
}

class RouteEditingTest : public testing::MainWindowFixture {
 protected:
  // Clicks a main window button and returns once every modal window it opened has closed.
  void Press(const char* name) {
    QTest::mouseClick(Child<QAbstractButton>(&*window_, name), Qt::LeftButton);
    EXPECT_TRUE(script_.Done());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  std::string Label(const char* name) { return Utf8(Child<QLabel>(&*window_, name)->text()); }
  int Rows() { return window_->MonitorList().RowCount(); }
  std::string Cell(int row, int column) {
    return window_->MonitorList().Cell(row, column).ToUtf8();
  }
  std::string Store() { return ReadBytes(dir_ / "data.dat"); }

  ModalScript script_;
};

// ---- Deletion and the message window

TEST_F(RouteEditingTest, DeleteWithoutRoutesSaysSoWithOnlyTheConfirmButton) {
  Start();
  for (const char* button : {"图形按钮_删除航线", "图形按钮_修改航线"}) {
    SCOPED_TRACE(button);
    script_.Then(kMessage, [](QWidget* message) {
      EXPECT_EQ(MessageText(message), "当前没有记录！");
      EXPECT_TRUE(Child<QWidget>(message, "图形按钮_确认")->isVisible());
      EXPECT_FALSE(Child<QWidget>(message, "图形按钮_取消")->isVisible());
      EXPECT_EQ(Child<QWidget>(message, "图片框_提示图标")->property("glyph").toInt(),
                static_cast<int>(ButtonGlyph::kInformation));
      Click(message, "图形按钮_确认");
    });
    Press(button);
  }
  EXPECT_EQ(state_.Editing.EditorModifyMode, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data.dat"));
}

TEST_F(RouteEditingTest, OnlyTheConfirmButtonDeletes) {
  Seed("data.dat", testing::kThreeRoutes);
  Start();
  const std::string before = Store();
  struct Answer {
    const char* name;
    std::function<void(QWidget*)> answer;
  };
  const Answer refusals[] = {
      {"cancel", [](QWidget* m) { Click(m, "图形按钮_取消"); }},
      {"system close", [](QWidget* m) { m->close(); }},
      {"escape", [](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); }},
  };
  for (const Answer& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // A cell that only the list holds: a reload would empty it.
    window_->MonitorList().SetCell(0, kColumnLowestFare, Text::FromGbk("x"));
    script_.Then(kMessage, [&refusal](QWidget* message) {
      EXPECT_EQ(MessageText(message), "是否确定删除ID=0110080000的航线?");
      EXPECT_TRUE(Child<QWidget>(message, "图形按钮_取消")->isVisible());
      refusal.answer(message);
    });
    Press("图形按钮_删除航线");
    EXPECT_EQ(state_.Editing.MessageAnswer, 0);
    EXPECT_EQ(Store(), before);
    EXPECT_EQ(Cell(0, kColumnLowestFare), "x");
  }
}

TEST_F(RouteEditingTest, ConfirmedDeletionRemovesTheShownRouteFromBothFiles) {
  Seed("data.dat", testing::kThreeRoutes);
  Seed("data_below.dat", "[0110080002]\r\na=1\r\n[0110080001]\r\nb=2\r\n");
  Start();
  // A click on row 2 shows it in the panel, and the panel's route is the one deleted.
  auto* list = Child<QTreeWidget>(&*window_, "超级列表框_监控列表");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(2)).center());
  ASSERT_EQ(Label("透明标签_ID_左侧"), "0110080002");
  script_.Then(kMessage, [](QWidget* m) { Click(m, "图形按钮_确认"); });
  Press("图形按钮_删除航线");
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Store().find("[0110080002]"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir_ / "data_below.dat"), "[0110080001]\r\nb=2\r\n");
  // After the reload the panel shows row 0 again, and the next deletion takes row 0.
  EXPECT_EQ(Label("透明标签_ID_左侧"), "0110080000");
  for (int i = 0; i < 2; ++i) {
    script_.Then(kMessage, [](QWidget* m) { Click(m, "图形按钮_确认"); });
    Press("图形按钮_删除航线");
  }
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Store(), "");
  EXPECT_EQ(Label("透明标签_刷新状态"), "状态:暂无航线");
  EXPECT_FALSE(Child<QWidget>(&*window_, "图片框_左侧备注")->isVisible());
}

// The deletion speaks of a route that stayed only when data.dat kept it: a section that stayed
// in data_below.dat alone is not worth a word, since nothing reads that file.
TEST_F(RouteEditingTest, ADeletionSaysTheRouteStayedOnlyWhenItDid) {
  Seed("data.dat", testing::kThreeRoutes);
  Seed("data_below.dat", "[0110080000]\r\na=1\r\n");
  Start();
  struct Case {
    const char* name;
    int (*rename)(const char*, const char*);
    std::vector<std::string> said;
    int rows;
  };
  const Case cases[] = {
      {"data.dat refused",
       &FailingRename,
       {"是否确定删除ID=0110080000的航线?", "航线未能写入文件，请检查磁盘后重试！"},
       3},
      {"data_below.dat refused", &FailingBelowRename, {"是否确定删除ID=0110080000的航线?"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageAnswers answers;
    SetRenameFunctionForTesting(c.rename);
    Press("图形按钮_删除航线");
    SetRenameFunctionForTesting(nullptr);
    EXPECT_EQ(answers.texts, c.said);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(ListIniSections(dir_ / "data.dat").size(), static_cast<std::size_t>(c.rows));
  }
  EXPECT_EQ(Cell(0, kColumnRouteId), "0110080001");
}

// ---- The editor

TEST_F(RouteEditingTest, AddModeStartsFromItsDefaultsAndSavesTheRoute) {
  Seed("Refresh_time.dat", "[Refresh_time]\r\ntime=10\r\n");
  Start();
  script_.Then(kEditor, [this](QWidget* editor) {
    EXPECT_EQ(Utf8(editor->windowTitle()), "增加航线");
    EXPECT_EQ(Utf8(Child<QLabel>(editor, "透明标签_增加航线")->text()), "增加航线");
    EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_出发城市")->text(), QString());
    EXPECT_EQ(Child<QComboBox>(editor, "组合框_刷新时间")->currentText(), QStringLiteral("3"));
    EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_心理价位")->text(), QStringLiteral("500"));
    EXPECT_TRUE(Child<QRadioButton>(editor, "单选框_气泡提示")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(editor, "单选框_音乐提示")->isChecked());
    EXPECT_EQ(Child<QDateTimeEdit>(editor, "日期框_出发日期")->dateTime(),
              QDateTime(QDate(2013, 1, 11), QTime(8, 0, 0)));
    EXPECT_EQ(state_.Editing.EditorAddMode, 1);
    // Blanks around the cities, ASCII and full-width, are not stored.
    FillEditor(editor, "\xE3\x80\x80 北京 ", " 上海\xE3\x80\x80");
    Child<QComboBox>(editor, "组合框_刷新时间")->setCurrentIndex(1);
    Click(editor, "图形按钮_增加航线确认");
  });
  Press("图形按钮_增加航线");
  EXPECT_EQ(Store(), Gbk("[0110080000]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-11\r\n"
                         "心理价位=500\r\n提示方式=气泡\r\n"));
  EXPECT_EQ(ReadBytes(dir_ / "Refresh_time.dat"), "[Refresh_time]\r\ntime=5\r\n");
  EXPECT_EQ(state_.RefreshMinutes, 5);
  EXPECT_EQ(window_->RefreshTimer().Period(), 300000);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Label("透明标签_出发地到达地_左侧"), "北京-上海");
  EXPECT_EQ(state_.Editing.EditorAddMode, 0);
  for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_NE(top->objectName(), kEditor);
}

TEST_F(RouteEditingTest, EqualCitiesAreRefusedAndOneEmptyCityIsSaved) {
  Start();
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  for (const Case& refused : {Case{"both empty", "", ""}, Case{"equal", "北京", " 北京"}}) {
    SCOPED_TRACE(refused.name);
    script_
        .Then(kEditor,
              [&refused](QWidget* editor) {
                FillEditor(editor, refused.from, refused.to);
                Click(editor, "图形按钮_增加航线确认");
              })
        .Then(kMessage,
              [](QWidget* message) {
                EXPECT_EQ(MessageText(message), "到达城市不能与出发城市相同！");
                EXPECT_EQ(Child<QWidget>(message, "图片框_提示图标")->property("glyph").toInt(),
                          static_cast<int>(ButtonGlyph::kCross));
                Click(message, "图形按钮_确认");
              })
        .Then(kEditor, [](QWidget* editor) {
          EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_出发城市")->text(), QString());
          EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_到达城市")->text(), QString());
          EXPECT_EQ(editor->focusWidget(), Child<QLineEdit>(editor, "编辑框_出发城市"));
          Click(editor, "图形按钮_增加航线取消");
        });
    Press("图形按钮_增加航线");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Refresh_time.dat"));
  }
  script_.Then(kEditor, [](QWidget* editor) {
    FillEditor(editor, "", "上海");
    Click(editor, "图形按钮_增加航线确认");
  });
  Press("图形按钮_增加航线");
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, kColumnFromCity), "");
  EXPECT_EQ(Cell(0, kColumnToCity), "上海");
}

TEST_F(RouteEditingTest, ADateBeforeNowIsRefusedAndReset) {
  Start();
  script_
      .Then(kEditor,
            [](QWidget* editor) {
              // Today, an hour before now.
              Child<QDateTimeEdit>(editor, "日期框_出发日期")
                  ->setDateTime(QDateTime(QDate(2013, 1, 10), QTime(7, 0, 0)));
            })
      .Then(kMessage,
            [](QWidget* message) {
              EXPECT_EQ(MessageText(message), "日期选择错误！");
              Click(message, "图形按钮_确认");
            })
      .Then(kEditor, [](QWidget* editor) {
        EXPECT_EQ(Child<QDateTimeEdit>(editor, "日期框_出发日期")->dateTime(),
                  QDateTime(QDate(2013, 1, 11), QTime(8, 0, 0)));
        editor->close();
      });
  Press("图形按钮_增加航线");
  EXPECT_EQ(state_.Editing.EditorAddMode, 0);
}

TEST_F(RouteEditingTest, ModifyModeFillsFromTheFileAndKeepsTheIdAndRow) {
  Seed("data.dat", testing::kThreeRoutes);
  Seed("Refresh_time.dat", "[Refresh_time]\r\ntime=10\r\n");
  Start();
  auto* list = Child<QTreeWidget>(&*window_, "超级列表框_监控列表");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(1)).center());
  script_.Then(kEditor, [this](QWidget* editor) {
    EXPECT_EQ(Utf8(Child<QLabel>(editor, "透明标签_增加航线")->text()), "修改航线");
    EXPECT_EQ(state_.Editing.EditedRouteId.ToUtf8(), "0110080001");
    EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_出发城市")->text(), QStringLiteral("北京"));
    EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_到达城市")->text(), QStringLiteral("上海"));
    EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_心理价位")->text(), QStringLiteral("600"));
    EXPECT_EQ(Child<QDateTimeEdit>(editor, "日期框_出发日期")->dateTime(),
              QDateTime(QDate(2013, 2, 1), QTime(0, 0, 0)));
    EXPECT_EQ(Child<QComboBox>(editor, "组合框_刷新时间")->currentText(), QStringLiteral("10"));
    EXPECT_TRUE(Child<QRadioButton>(editor, "单选框_音乐提示")->isChecked());
    Child<QLineEdit>(editor, "编辑框_到达城市")->setText(QStringLiteral("深圳"));
    Click(editor, "图形按钮_增加航线确认");
  });
  Press("图形按钮_修改航线");
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(Cell(1, kColumnRouteId), "0110080001");
  EXPECT_EQ(Cell(1, kColumnToCity), "深圳");
  EXPECT_EQ(Cell(1, kColumnAlertMode), "音乐");
  EXPECT_EQ(ReadBytes(dir_ / "Refresh_time.dat"), "[Refresh_time]\r\ntime=10\r\n");
  EXPECT_EQ(window_->RefreshTimer().Period(), 600000);
  EXPECT_EQ(state_.Editing.EditorModifyMode, 0);
  // Cancelling still refreshes the summary panel, which shows row 0 again.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(2)).center());
  script_.Then(kEditor, [](QWidget* editor) { Click(editor, "图形按钮_增加航线_关闭窗口"); });
  Press("图形按钮_修改航线");
  EXPECT_EQ(Label("透明标签_ID_左侧"), "0110080000");
  EXPECT_EQ(state_.Editing.EditorModifyMode, 0);
}

TEST_F(RouteEditingTest, ThePriceBoxTakesOnlyDigitsAndMinus) {
  Start();
  script_.Then(kEditor, [](QWidget* editor) {
    auto* price = Child<QLineEdit>(editor, "编辑框_心理价位");
    price->clear();
    QTest::keyClicks(price, QStringLiteral("1a2 -3.x"));
    EXPECT_EQ(price->text(), QStringLiteral("12-3"));
    QTest::keyClick(price, Qt::Key_Backspace);
    EXPECT_EQ(price->text(), QStringLiteral("12-"));
    QApplication::clipboard()->setText(QStringLiteral("４5x6 -"));
    price->paste();
    EXPECT_EQ(price->text(), QStringLiteral("12-56-"));
    editor->close();
  });
  Press("图形按钮_增加航线");
}

TEST_F(RouteEditingTest, AFailedSaveKeepsTheEditorOpenWithWhatWasTyped) {
  Start();
  SetRenameFunctionForTesting([](const char*, const char*) {
    errno = ENOSPC;
    return -1;
  });
  script_
      .Then(kEditor,
            [](QWidget* editor) {
              FillEditor(editor, "北京", "上海");
              Click(editor, "图形按钮_增加航线确认");
            })
      .Then(kMessage,
            [](QWidget* message) {
              EXPECT_EQ(MessageText(message), "航线未能写入文件，请检查磁盘后重试！");
              Click(message, "图形按钮_确认");
            })
      .Then(kEditor, [](QWidget* editor) {
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(Child<QLineEdit>(editor, "编辑框_出发城市")->text(), QStringLiteral("北京"));
        SetRenameFunctionForTesting(nullptr);
        Click(editor, "图形按钮_增加航线确认");
      });
  Press("图形按钮_增加航线");
  SetRenameFunctionForTesting(nullptr);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, kColumnFromCity), "北京");
}

// With Refresh_time.dat a directory, the route still reaches data.dat: the editor closes, the list
// shows the route once, however often save was pressed, and the message says what was not saved.
TEST_F(RouteEditingTest, ASaveThatStoredTheRouteButNotTheIntervalClosesTheEditorAndSaysSo) {
  Seed("data.dat",
       "[0110080000]\r\n出发城市=青岛\r\n到达城市=成都\r\n出发日期=2013-01-11\r\n"
       "心理价位=500\r\n提示方式=气泡\r\n");
  std::filesystem::create_directory(dir_ / "Refresh_time.dat");
  Start();
  struct Case {
    const char* name;
    const char* button;
    const char* from;
    const char* to;
    int row;  // where the saved route shows
    int rows;
  };
  const Case cases[] = {
      {"add", "图形按钮_增加航线", "北京", "深圳", 1, 2},
      {"modify", "图形按钮_修改航线", "青岛", "西安", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageAnswers answers;
    script_.Then(kEditor, [&c](QWidget* editor) {
      FillEditor(editor, c.from, c.to);
      for (int i = 0; i < 3; ++i) Click(editor, "图形按钮_增加航线确认");
      if (editor->isVisible()) editor->close();
    });
    Press(c.button);
    EXPECT_EQ(answers.texts, std::vector<std::string>{"航线已保存，但刷新时间未能写入文件！"});
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Cell(c.row, kColumnFromCity), c.from);
    EXPECT_EQ(Cell(c.row, kColumnToCity), c.to);
    const std::string store = Store();
    EXPECT_EQ(ListIniSections(dir_ / "data.dat").size(), static_cast<std::size_t>(c.rows));
    const std::string key = Gbk("到达城市=") + Gbk(c.to);
    EXPECT_NE(store.find(key), std::string::npos);
    EXPECT_EQ(store.find(key), store.rfind(key));
    EXPECT_EQ(state_.Editing.EditorAddMode + state_.Editing.EditorModifyMode, 0);
    EXPECT_EQ(window_->RefreshTimer().Period(), 0);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Refresh_time.dat"));
}

// ---- The city picker

TEST_F(RouteEditingTest, CityPickerPlacementPickAndOnePickerAtATime) {
  Start();
  script_.Then(kEditor, [this](QWidget* editor) {
    auto* departure = Child<QLineEdit>(editor, "编辑框_出发城市");
    auto* arrival = Child<QLineEdit>(editor, "编辑框_到达城市");
    departure->setText(QStringLiteral("typed"));
    for (auto [button, box, target] : {std::tuple{"按钮_出发自选", departure, "自选出发"},
                                       std::tuple{"按钮_到达自选", arrival, "自选到达"}}) {
      SCOPED_TRACE(button);
      Click(editor, button);
      QWidget* picker = Picker(editor);
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(state_.Editing.CityPickerOpen, 1);
      EXPECT_EQ(state_.Editing.CityPickerTarget.ToUtf8(), target);
      EXPECT_TRUE(picker->isVisible());
      EXPECT_EQ(picker->size(), QSize(304, 328));
      // One pixel right of the box, two under it.
      EXPECT_EQ(picker->pos(), editor->pos() + box->mapTo(editor, QPoint(1, box->height() + 2)));
      // The other button does nothing while a picker is open.
      Click(editor, target == std::string("自选出发") ? "按钮_到达自选" : "按钮_出发自选");
      EXPECT_EQ(editor->findChildren<QWidget*>(QStringLiteral("CityPickerWindow")).size(), 1);
      EXPECT_EQ(state_.Editing.CityPickerTarget.ToUtf8(), target);
      // " 秦皇岛" on the M-T page, leading blank and all.
      auto* links =
          dynamic_cast<CityLinkView*>(picker->findChild<QWidget*>(QStringLiteral("简单超文本框_MT"))
                                          ->findChild<QWidget*>(QStringLiteral("城市链接")));
      ASSERT_NE(links, nullptr);
      QTest::mouseClick(links, Qt::LeftButton, {}, links->LinkRect(16).center());
      EXPECT_EQ(box->text(), QStringLiteral(" 秦皇岛"));
      EXPECT_TRUE(testing::SpinUntil([&] { return state_.Editing.CityPickerOpen == 0; }, 2000));
    }
    EXPECT_EQ(Picker(editor), nullptr);
    Child<QLineEdit>(editor, "编辑框_到达城市")->setText(QStringLiteral("上海"));
    Click(editor, "图形按钮_增加航线确认");
  });
  Press("图形按钮_增加航线");
  EXPECT_EQ(Cell(0, kColumnFromCity), "秦皇岛");
}

TEST_F(RouteEditingTest, ClosingTheEditorTakesThePickerWithIt) {
  Start();
  for (int round = 0; round < 2; ++round) {
    script_.Then(kEditor, [this](QWidget* editor) {
      Click(editor, "按钮_出发自选");
      EXPECT_EQ(state_.Editing.CityPickerOpen, 1);
      QWidget* picker = Picker(editor);
      ASSERT_NE(picker, nullptr);
      QPointer<QWidget> alive(picker);
      Click(editor, "图形按钮_增加航线取消");
      EXPECT_TRUE(alive.isNull());
      EXPECT_EQ(state_.Editing.CityPickerOpen, 0);
    });
    Press("图形按钮_增加航线");
  }
  // A close button of a page closes the picker as well.
  script_.Then(kEditor, [this](QWidget* editor) {
    Click(editor, "按钮_到达自选");
    QWidget* picker = Picker(editor);
    ASSERT_NE(picker, nullptr);
    Click(picker, "图形按钮_自选城市关闭4");
    EXPECT_TRUE(testing::SpinUntil([&] { return state_.Editing.CityPickerOpen == 0; }, 2000));
    editor->close();
  });
  Press("图形按钮_增加航线");
}

// The editor and the picker stay on top, out of the task bar and where they were placed; the
// message window, which follows a drag, shows the drag would have moved them. Each page of the
// picker has its close button at the top right.
TEST_F(RouteEditingTest, WindowLevelsOfTheEditorAndThePicker) {
  Start();
  script_.Then(kEditor, [this](QWidget* editor) {
    Click(editor, "按钮_出发自选");
    MessageWindow message(state_.Editing, {});
    message.show();
    QWidget* picker = Picker(editor);
    ASSERT_NE(picker, nullptr);
    struct Level {
      const char* name;
      QWidget* window;
      bool in_task_bar;
      bool follows_a_drag;
    };
    const Level levels[] = {
        {"editor", editor, false, false},
        {"picker", picker, false, false},
        {"message", &message, true, true},
    };
    for (const Level& level : levels) {
      SCOPED_TRACE(level.name);
      const Qt::WindowFlags flags = level.window->windowFlags();
      EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
      EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
      EXPECT_EQ(level.window->windowType() != Qt::Tool, level.in_task_bar);
      EXPECT_EQ(FollowsADrag(level.window), level.follows_a_drag);
    }
    for (const char* close :
         {"图形按钮_自选城市关闭1", "图形按钮_自选城市关闭2", "图形按钮_自选城市关闭3",
          "图形按钮_自选城市关闭4", "图形按钮_自选城市关闭5"}) {
      SCOPED_TRACE(close);
      EXPECT_EQ(Child<QWidget>(picker, close)->geometry(), QRect(284, 2, 17, 17));
    }
    message.close();
    editor->close();
  });
  Press("图形按钮_增加航线");
}

// ---- Whole journeys

TEST_F(RouteEditingTest, ASaveDuringACycleNeverLendsTheCyclesFareToTheChangedRow) {
  Seed("data.dat",
       "[0110080000]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n心理价位=1\r\n"
       "提示方式=气泡\r\n"
       "[0110080001]\r\n出发城市=广州\r\n到达城市=成都\r\n出发日期=2013-01-21\r\n"
       "心理价位=1\r\n提示方式=气泡\r\n");
  // The first route's page comes only after a stall, while the user edits that very route.
  sample_site::RouteSettings slow;
  slow.mode = sample_site::SiteMode::kSlow;
  testing::Site().SetRoute("北京", "上海", "20130120", slow);
  Start();
  script_.Then(kEditor, [](QWidget* editor) {
    Child<QLineEdit>(editor, "编辑框_到达城市")->setText(QStringLiteral("深圳"));
    Click(editor, "图形按钮_增加航线确认");
  });
  bool opened = false;
  std::optional<std::vector<std::string>> after_cycle;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const std::string status = window_->Status().GetText().ToUtf8();
    if (!opened && status.starts_with("状态:正在搜索 北京-上海")) {
      opened = true;
      QTimer::singleShot(0, [this] {
        QTest::mouseClick(Child<QAbstractButton>(&*window_, "图形按钮_修改航线"), Qt::LeftButton);
      });
    }
    if (opened && !after_cycle && status == "状态:搜索航线完毕") {
      window_->RefreshTimer().SetPeriod(0);  // one cycle only
      after_cycle = {Cell(0, kColumnToCity), Cell(0, kColumnLowestFare),
                     Cell(0, kColumnBelowTarget), Cell(1, kColumnLowestFare)};
    }
  });
  watch.start();
  window_->RefreshTimer().SetPeriod(50);
  ASSERT_TRUE(testing::SpinUntil([&] { return after_cycle.has_value(); }, 20000));
  watch.stop();
  testing::Site().ResetRoutes();
  EXPECT_TRUE(script_.Done());
  const std::vector<std::string>& cells = *after_cycle;
  EXPECT_EQ(cells[0], "深圳");
  EXPECT_EQ(cells[1], "");  // the fare of 北京-上海 is not 北京-深圳's
  EXPECT_EQ(cells[2], "");
  EXPECT_TRUE(cells[3].starts_with("￥")) << cells[3];
  EXPECT_NE(Store().find(Gbk("到达城市=深圳")), std::string::npos);
}

TEST_F(RouteEditingTest, AddModifyDeleteRoundTripWritesWhatWindowsWould) {
  Start();
  const char* routes[][3] = {{"北京", "上海", "5"}, {"广州", "成都", "3"}, {"青岛", "西安", "10"}};
  for (const auto& route : routes) {
    script_.Then(kEditor, [&route](QWidget* editor) {
      FillEditor(editor, route[0], route[1]);
      Child<QComboBox>(editor, "组合框_刷新时间")->setCurrentText(QString::fromUtf8(route[2]));
      Click(editor, "图形按钮_增加航线确认");
    });
    Press("图形按钮_增加航线");
  }
  auto* list = Child<QTreeWidget>(&*window_, "超级列表框_监控列表");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(1)).center());
  script_.Then(kEditor, [](QWidget* editor) {
    Child<QLineEdit>(editor, "编辑框_心理价位")->setText(QStringLiteral("800"));
    Child<QRadioButton>(editor, "单选框_音乐提示")->setChecked(true);
    Child<QDateTimeEdit>(editor, "日期框_出发日期")
        ->setDateTime(QDateTime(QDate(2013, 2, 3), QTime(0, 0, 0)));
    Click(editor, "图形按钮_增加航线确认");
  });
  Press("图形按钮_修改航线");
  script_.Then(kMessage, [](QWidget* m) { Click(m, "图形按钮_确认"); });
  Press("图形按钮_删除航线");

  struct File {
    const char* name;
    const char* utf8;
  };
  const File expected[] = {
      {"data.dat",
       "[0110080001]\r\n出发城市=广州\r\n到达城市=成都\r\n出发日期=2013-02-03\r\n心理价位=800\r\n"
       "提示方式=音乐\r\n"
       "[0110080002]\r\n出发城市=青岛\r\n到达城市=西安\r\n出发日期=2013-01-11\r\n心理价位=500\r\n"
       "提示方式=气泡\r\n"},
      // The modification keeps the interval the last add chose.
      {"Refresh_time.dat", "[Refresh_time]\r\ntime=10\r\n"},
  };
  for (const File& file : expected) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(ReadBytes(dir_ / file.name), Gbk(file.utf8));
  }
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Label("透明标签_ID_左侧"), "0110080001");
}

}  // namespace
}  // namespace vellora
