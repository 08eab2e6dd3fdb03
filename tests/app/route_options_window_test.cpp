// 航线选项: the window shows a route's options from data.dat and writes them back in place,
// refuses what cannot be kept, and is opened from the route menu for the clicked route.
#include "routes/ui/route_options_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "main_window_fixture.h"
#include "platform/qt/qt_text.h"
#include "platform/safe_file.h"
#include "seed_routes.h"
#include "support/qt_find.h"
#include "support/qt_modal.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::ModalScript;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Gbk(const std::string& utf8) { return Text::FromUtf8(utf8).Bytes(); }

using testing::Child;
using testing::Click;

std::string Status(QWidget* window) {
  return Child<QLabel>(window, "透明标签_航线选项状态")->text().toStdString();
}

// What the window's controls show, as text.
struct Shown {
  int float_days;
  bool any_time;
  std::string start;
  std::string end;
  std::string carriers;
  std::string excluded;
  friend bool operator==(const Shown&, const Shown&) = default;
};
void PrintTo(const Shown& s, std::ostream* out) {
  *out << s.float_days << (s.any_time ? " any " : " ") << s.start << "-" << s.end << " ["
       << s.carriers << "] [" << s.excluded << "]";
}
std::string TimeIn(QWidget* window, const char* name) {
  return Child<QTimeEdit>(window, name)->time().toString(QStringLiteral("HH:mm")).toStdString();
}
Shown ShownIn(QWidget* window) {
  return {Child<QSpinBox>(window, "数值框_日期浮动")->value(),
          Child<QCheckBox>(window, "选择框_任意时间")->isChecked(),
          TimeIn(window, "时间框_起飞开始"),
          TimeIn(window, "时间框_起飞结束"),
          Child<QLineEdit>(window, "编辑框_航空公司")->text().toStdString(),
          Child<QLineEdit>(window, "编辑框_排除航空公司")->text().toStdString()};
}
// Sets the controls; a time of "" leaves its box alone.
void Type(QWidget* window, const Shown& s) {
  Child<QSpinBox>(window, "数值框_日期浮动")->setValue(s.float_days);
  Child<QCheckBox>(window, "选择框_任意时间")->setChecked(s.any_time);
  for (const auto& [name, time] :
       {std::pair{"时间框_起飞开始", &s.start}, std::pair{"时间框_起飞结束", &s.end}}) {
    if (time->empty()) continue;
    Child<QTimeEdit>(window, name)
        ->setTime(QTime::fromString(QString::fromStdString(*time), QStringLiteral("HH:mm")));
  }
  Child<QLineEdit>(window, "编辑框_航空公司")->setText(QString::fromStdString(s.carriers));
  Child<QLineEdit>(window, "编辑框_排除航空公司")->setText(QString::fromStdString(s.excluded));
}

// The route's section with its options among its five keys, as a user may have written them;
// the routes around it carry none.
const std::string kBefore =
    "[0110080000]\r\n出发城市=青岛\r\n到达城市=成都\r\n出发日期=2013-01-11\r\n心理价位=500\r\n"
    "提示方式=气泡\r\n";
const std::string kAfter =
    "[0110080002]\r\n出发城市=广州\r\n到达城市=西安\r\n出发日期=2013-03-01\r\n心理价位=700\r\n"
    "提示方式=气泡\r\n";
std::string Store(const std::string& route) { return Gbk(kBefore + route + kAfter); }
const std::string kWithOptions =
    "[0110080001]\r\n出发城市=北京\r\n日期浮动=2\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n"
    "起飞时段=22:00-06:00\r\n心理价位=600\r\n航空公司=3u,MU\r\n提示方式=音乐\r\n";

class RouteOptionsWindowTest : public ::testing::Test {
 protected:
  ~RouteOptionsWindowTest() override {
    for (const QPointer<RouteOptionsWindow>& window : windows_) delete window.data();
  }
  void Seed(const std::string& route) { WriteBytes(dir_ / "data.dat", Store(route)); }
  std::string File() { return ReadBytes(dir_ / "data.dat"); }
  RouteOptionsWindow* Open() {
    return OpenRouteOptionsWindow(windows_, {state_, dir_ / "data.dat", Text::FromGbk("0110080001"),
                                             Text::FromUtf8("北京-上海 2013-01-20"),
                                             [this](const RouteOptions&) { ++saved_; }});
  }

  TempDir dir_;
  RouteEditingState state_;
  std::vector<QPointer<RouteOptionsWindow>> windows_;
  int saved_ = 0;
};

TEST_F(RouteOptionsWindowTest, ShowsTheStoredOptionsAndWritesThemBackInPlace) {
  struct Case {
    const char* name;
    Shown typed;
    std::string written;  // the route's section afterwards
  };
  const std::string five_keys =
      "[0110080001]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n心理价位=600\r\n"
      "提示方式=音乐\r\n";
  const Case cases[] = {
      {"unchanged",
       {2, false, "22:00", "06:00", "3U,MU", ""},
       // Only the codes change: they are kept upper-cased.
       "[0110080001]\r\n出发城市=北京\r\n日期浮动=2\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n"
       "起飞时段=22:00-06:00\r\n心理价位=600\r\n航空公司=3U,MU\r\n提示方式=音乐\r\n"},
      {"changed",
       {1, false, "07:30", "09:00", "", " ca , 9c "},
       "[0110080001]\r\n出发城市=北京\r\n日期浮动=1\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n"
       "起飞时段=07:30-09:00\r\n心理价位=600\r\n提示方式=音乐\r\n排除航空公司=CA,9C\r\n"},
      {"cleared", {0, true, "", "", " ", ""}, five_keys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(kWithOptions);
    saved_ = 0;
    const QPointer<RouteOptionsWindow> window = Open();
    EXPECT_EQ(window->objectName().toStdString(), "航线选项");
    EXPECT_EQ(window->windowTitle().toStdString(), "航线选项");
    EXPECT_EQ(Child<QLabel>(window, "透明标签_航线选项_航线")->text().toStdString(),
              "北京-上海 2013-01-20");
    EXPECT_EQ(ShownIn(window), (Shown{2, false, "22:00", "06:00", "3U,MU", ""}));
    EXPECT_EQ(Status(window), "");
    Type(window, c.typed);
    Click(window, "按钮_保存");
    EXPECT_EQ(File(), Store(c.written));
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(saved_, 1);
  }
  // A route without options opens on "none", and a save of "none" leaves its section alone.
  Seed(five_keys);
  const QPointer<RouteOptionsWindow> window = Open();
  EXPECT_EQ(ShownIn(window), (Shown{0, true, "08:00", "20:00", "", ""}));
  EXPECT_FALSE(Child<QTimeEdit>(window, "时间框_起飞开始")->isEnabled());
  Click(window, "按钮_保存");
  EXPECT_EQ(File(), Store(five_keys));
}

TEST_F(RouteOptionsWindowTest, RefusesWhatCannotBeKeptAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> edit;
    const char* status;
  };
  const auto set_text = [](const char* box, const char* text) {
    return [box, text](QWidget* window) {
      Child<QLineEdit>(window, box)->setText(QString::fromUtf8(text));
    };
  };
  const Case cases[] = {
      {"three letters", set_text("编辑框_航空公司", "ABC"), "航空公司无法读取"},
      {"an empty code", set_text("编辑框_排除航空公司", "CA,,MU"), "排除航空公司无法读取"},
      {"same start and end",
       [](QWidget* window) { Child<QTimeEdit>(window, "时间框_起飞结束")->setTime(QTime(22, 0)); },
       "起飞时段的开始与结束不能相同"},
  };
  // The stored "3u" would be written upper-cased: any write shows in the bytes.
  Seed(kWithOptions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteOptionsWindow* window = Open();
    c.edit(window);
    Click(window, "按钮_保存");
    EXPECT_EQ(File(), Store(kWithOptions));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Status(window).rfind(c.status, 0), 0u) << Status(window);
    window->close();
  }
  EXPECT_EQ(saved_, 0);
}

TEST_F(RouteOptionsWindowTest, NamesTheKeysWhoseValuesDoNotRead) {
  Seed(
      "[0110080001]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n心理价位=600\r\n"
      "提示方式=音乐\r\n日期浮动=9\r\n起飞时段=25:00-06:00\r\n排除航空公司=CA\r\n");
  RouteOptionsWindow* window = Open();
  EXPECT_EQ(Status(window), "日期浮动、起飞时段的值无法读取,已忽略");
  EXPECT_EQ(ShownIn(window), (Shown{0, true, "08:00", "20:00", "", "CA"}));
}

TEST_F(RouteOptionsWindowTest, ARouteDeletedWhileTheWindowIsOpenIsNotMadeAgain) {
  Seed(kWithOptions);
  RouteOptionsWindow* window = Open();
  const std::string without_route = Gbk(kBefore + kAfter);
  WriteBytes(dir_ / "data.dat", without_route);
  Click(window, "按钮_保存");
  EXPECT_EQ(File(), without_route);
  EXPECT_EQ(Status(window), "航线已不存在,选项未保存");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(saved_, 0);
}

TEST_F(RouteOptionsWindowTest, AFailedWriteSaysSoAndKeepsWhatWasTyped) {
  Seed(kWithOptions);
  RouteOptionsWindow* window = Open();
  Type(window, {3, false, "10:00", "12:00", "HU", ""});
  SetRenameFunctionForTesting([](const char*, const char*) {
    errno = ENOSPC;
    return -1;
  });
  ModalScript script;
  std::string message;
  script.Then(QStringLiteral("MessageWindow"), [&message](QWidget* box) {
    message = Child<QLabel>(box, "透明标签_提示内容")->text().toStdString();
    Click(box, "图形按钮_确认");
  });
  Click(window, "按钮_保存");
  SetRenameFunctionForTesting(nullptr);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(message, "航线未能写入文件，请检查磁盘后重试！");
  EXPECT_EQ(File(), Store(kWithOptions));
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(ShownIn(window), (Shown{3, false, "10:00", "12:00", "HU", ""}));
  EXPECT_EQ(saved_, 0);
  Click(window, "按钮_保存");
  EXPECT_NE(File().find(Gbk("日期浮动=3\r\n")), std::string::npos);
  EXPECT_EQ(saved_, 1);
}

class RouteOptionsMenuTest : public testing::MainWindowFixture {};

TEST_F(RouteOptionsMenuTest, TheRouteMenuOpensTheClickedRoutesOptions) {
  Seed("data.dat", testing::kThreeRoutes);
  Start();
  auto* list = window_->findChild<QTreeWidget*>(QStringLiteral("超级列表框_监控列表"));
  auto* menu = window_->findChild<QMenu*>(QStringLiteral("航线操作菜单"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[1]->text().toStdString(), "价格走势");
  EXPECT_EQ(menu->actions()[2]->text().toStdString(), "航线选项");
  const auto options_of_row = [&](int row) {
    list->setCurrentItem(list->topLevelItem(row));
    window_->OpenRouteMenu(QPoint(10, 10));
    menu->actions()[2]->trigger();
    menu->hide();
  };
  const auto open_windows = [&] {
    std::vector<QWidget*> open;
    for (auto* window : window_->findChildren<QDialog*>(QStringLiteral("航线选项"))) {
      if (window->isVisible()) open.push_back(window);
    }
    return open;
  };

  options_of_row(1);
  options_of_row(1);  // the same route: the window already open
  ASSERT_EQ(open_windows().size(), 1u);
  QWidget* window = open_windows()[0];
  EXPECT_EQ(Child<QLabel>(window, "透明标签_航线选项_航线")->text().toStdString(),
            "北京-上海 2013-02-01");
  Child<QSpinBox>(window, "数值框_日期浮动")->setValue(1);
  Click(window, "按钮_保存");
  const std::string file = ReadBytes(dir_ / "data.dat");
  const std::string own = Gbk("提示方式=音乐\r\n日期浮动=1\r\n[0110080002]");
  EXPECT_NE(file.find(own), std::string::npos);
  EXPECT_EQ(file.size(), Gbk(testing::kThreeRoutes).size() + Gbk("日期浮动=1\r\n").size());
  EXPECT_EQ(window_->Status().GetText().ToUtf8(), "状态:航线选项已保存");
  EXPECT_TRUE(open_windows().empty());

  options_of_row(0);
  options_of_row(2);
  EXPECT_EQ(open_windows().size(), 2u);
}

}  // namespace
}  // namespace vellora
