#include "notify/ui/channel_settings_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/channel_alert.h"
#include "platform/clock.h"
#include "platform/qt/qt_text.h"
#include "platform/url.h"
#include "search/ui/search_settings_page.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

constexpr int kWaitMs = 20000;

// Addresses with a secret in each place one can hide: a password, a token as a path, a query
// value. No test prints them: they are compared with EXPECT_TRUE(a == b).
const std::string kGood = "json://ann:s3cret@127.0.0.1:9/ok?token=t0ken";
const std::string kBad = "json://ann:s3cret@bad.example.com/hook";
const std::string kOther = "ntfy://ntfy.example.com/t0ken";
const char* const kSecrets[] = {"s3cret", "t0ken"};

unsigned Mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Stand-ins for Apprise. They read the addresses from descriptor 3 as Apprise does.
enum class Stand { kAcceptsAll, kRefusesBad, kRecords, kWaitsForGate, kMissing };

class ChannelSettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_ / "bin"); }

  void TearDown() override {
    for (const QPointer<ChannelSettingsWindow>& window : windows_) delete window.data();
    testing::WriteBytes(dir_ / "gate", "");  // a stand-in that waits for it may end
    EXPECT_TRUE(threads_.WaitUntilNone(std::chrono::milliseconds(kWaitMs)));
    // Answers of closed windows are still on their way to the GUI thread.
    QCoreApplication::processEvents();
    deliveries_.reset();
  }

  std::string Program(Stand stand) {
    const std::filesystem::path bin = dir_ / "bin";
    std::string body;
    switch (stand) {
      case Stand::kAcceptsAll:
        body = "cat >/dev/null\nexit 0\n";
        break;
      case Stand::kRefusesBad:
        body =
            "config=$(cat /dev/fd/3)\n"
            "cat >/dev/null\n"
            "case \"$config\" in\n"
            "  *bad*) echo \"2026-01-01 00:00:00,000 - ERROR - Unparseable URL $config\" >&2\n"
            "         exit 1;;\n"
            "esac\n"
            "exit 0\n";
        break;
      case Stand::kRecords:
        body =
            "{ printf '%s\\n' \"$@\"; echo '--config'; cat /dev/fd/3; echo '--input';"
            " cat; echo; echo '--end'; } >> '" +
            (dir_ / "calls.txt").string() + "'\nexit 0\n";
        break;
      case Stand::kWaitsForGate:
        body = "while [ ! -e '" + (dir_ / "gate").string() + "' ]; do sleep 0.05; done\nexit 0\n";
        break;
      case Stand::kMissing:
        return (bin / "no-apprise").string();
    }
    const std::filesystem::path path = bin / ("apprise-" + std::to_string(static_cast<int>(stand)));
    testing::WriteScript(path, body);
    return path.string();
  }

  void MakeDeliveries(Stand stand) {
    deliveries_.reset();
    // A failed delivery's one retry comes at once, so the deliveries settle.
    DeliveryLimits limits;
    limits.time_limit = std::chrono::milliseconds(kWaitMs);
    limits.retry_waits = {std::chrono::milliseconds(0)};
    limits.give_up_after = std::chrono::milliseconds(0);
    deliveries_ = std::make_unique<ChannelDeliveries>(Program(stand), clock_, limits);
  }

  ChannelSettingsWindow* Open(Stand stand) {
    if (!deliveries_) MakeDeliveries(Stand::kMissing);
    auto* window = new ChannelSettingsWindow(
        {dir_.Path(), *deliveries_, Program(stand), clock_, threads_,
         [this](const Text& status) { saved_status_ = status.ToUtf8(); },
         [this]() -> SettingsPage* {
           return new SearchSettingsPage(
               dir_.Path(), [this](const SearchSettings& search) { saved_search_ = search; });
         }});
    windows_.emplace_back(window);
    window->show();
    return window;
  }

  void WriteSettings(const std::string& notify_lines) {
    testing::WriteBytes(dir_ / "settings.dat", "[Notify]\r\n" + notify_lines);
  }

  static QTableWidget* Table(QWidget* window) {
    return window->findChild<QTableWidget*>(QStringLiteral("表格_提醒地址"));
  }
  static void SetAddress(QWidget* window, int row, const std::string& utf8) {
    Table(window)->item(row, 0)->setData(Qt::EditRole, Q(utf8));
  }
  static std::string Cell(QWidget* window, int row, int column) {
    return Utf8(Table(window)->item(row, column)->data(Qt::DisplayRole).toString());
  }
  static std::string Real(QWidget* window, int row) {
    return Utf8(Table(window)->item(row, 0)->data(Qt::EditRole).toString());
  }
  static std::string LabelText(QWidget* window, const QString& name) {
    return Utf8(window->findChild<QLabel*>(name)->text());
  }
  static std::string Status(QWidget* window) {
    return LabelText(window, QStringLiteral("透明标签_提醒设置状态"));
  }
  static QPushButton* Button(QWidget* window, const QString& name) {
    return window->findChild<QPushButton*>(name);
  }
  static QCheckBox* EveryAlert(QWidget* window) {
    return window->findChild<QCheckBox*>(QStringLiteral("选择框_每次提醒都发送"));
  }
  // Everything the window shows: labels, buttons, every cell's text and tip.
  static std::string ShownText(QWidget* window) {
    std::string shown = Utf8(window->windowTitle());
    for (const QLabel* label : window->findChildren<QLabel*>()) shown += Utf8(label->text());
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      shown += Utf8(b->text());
    }
    const QTableWidget* table = Table(window);
    for (int row = 0; row < table->rowCount(); ++row) {
      for (int column = 0; column < table->columnCount(); ++column) {
        shown += Utf8(table->item(row, column)->data(Qt::DisplayRole).toString());
        shown += Utf8(table->item(row, column)->data(Qt::ToolTipRole).toString());
      }
    }
    return shown;
  }
  static void ExpectNoSecretShown(QWidget* window) {
    const std::string shown = ShownText(window);
    for (const char* secret : kSecrets) EXPECT_FALSE(Contains(shown, secret)) << secret;
  }
  static bool Closed(const QPointer<ChannelSettingsWindow>& window) {
    return testing::SpinUntil([&] { return window.isNull(); }, kWaitMs);
  }

  testing::TempDir dir_;
  FixedClock clock_;
  DetachedThreads threads_;
  std::unique_ptr<ChannelDeliveries> deliveries_;
  std::vector<QPointer<ChannelSettingsWindow>> windows_;
  std::string saved_status_;
  std::optional<SearchSettings> saved_search_;
};

struct SaveCase {
  const char* name;
  Stand apprise;
  bool apprise_found;
};

class SaveTest : public ChannelSettingsWindowTest,
                 public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, StoresTheRowsInOrderForTheOwnerAloneAndShowsThemAgain) {
  QPointer<ChannelSettingsWindow> window = Open(GetParam().apprise);
  EXPECT_EQ(LabelText(window, QStringLiteral("透明标签_Apprise")),
            GetParam().apprise_found ? "" : AppriseMissingText().ToUtf8());
  SetAddress(window, 0, kGood);
  SetAddress(window, 2, "  " + kOther + " ");  // an empty row between, blanks around
  EveryAlert(window)->setChecked(true);
  Button(window, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(window)) << Status(window);

  EXPECT_TRUE(testing::ReadBytes(dir_ / "settings.dat") ==
              "[Notify]\r\nurl1=" + kGood + "\r\nurl2=" + kOther + "\r\nevery=1\r\n");
  EXPECT_EQ(Mode(dir_ / "settings.dat"), 0600U);
  const ChannelSettings saved{{Text::FromUtf8(kGood), Text::FromUtf8(kOther)}, true};
  EXPECT_TRUE(deliveries_->Channels() == saved);
  EXPECT_EQ(saved_status_, "状态:提醒设置已保存");

  ChannelSettingsWindow* again = Open(GetParam().apprise);
  EXPECT_TRUE(EveryAlert(again)->isChecked());
  EXPECT_TRUE(Real(again, 0) == kGood);
  EXPECT_TRUE(Real(again, 1) == kOther);
  EXPECT_EQ(Real(again, 2), "");
  EXPECT_TRUE(Cell(again, 0, 0) == MaskedAddress(kGood));
  EXPECT_TRUE(Cell(again, 1, 0) == MaskedAddress(kOther));
  ExpectNoSecretShown(again);
}

INSTANTIATE_TEST_SUITE_P(Apprise, SaveTest,
                         ::testing::Values(SaveCase{"checked", Stand::kAcceptsAll, true},
                                           SaveCase{"missing", Stand::kMissing, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelSettingsWindowTest, TheEditorHoldsTheRealAddressAndAnOpenEditIsSaved) {
  WriteSettings("url1=" + kGood + "\r\n");
  QPointer<ChannelSettingsWindow> window = Open(Stand::kAcceptsAll);
  QTableWidget* table = Table(window);

  table->setCurrentCell(0, 0);
  table->editItem(table->item(0, 0));
  const QLineEdit* first = table->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Utf8(first->text()) == kGood);
  EXPECT_TRUE(Cell(window, 0, 0) == MaskedAddress(kGood));

  // Typed, and 保存 clicked while the cell is still being edited.
  table->setCurrentCell(1, 0);
  QCoreApplication::processEvents();
  table->editItem(table->item(1, 0));
  QLineEdit* second = nullptr;
  for (QLineEdit* box : table->viewport()->findChildren<QLineEdit*>()) {
    if (box->isVisible()) second = box;
  }
  ASSERT_NE(second, nullptr);
  QTest::keyClicks(second, Q(kOther));
  Button(window, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(window));
  EXPECT_TRUE(testing::ReadBytes(dir_ / "settings.dat") ==
              "[Notify]\r\nurl1=" + kGood + "\r\nurl2=" + kOther + "\r\n");
}

struct FaultCase {
  const char* name;
  std::string address;
  const char* fault;
};

class LocalFaultTest : public ChannelSettingsWindowTest,
                       public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LocalFaultTest, RefusesTheRowAndWritesNothing) {
  const std::string before = "[Notify]\r\nurl1=" + kOther + "\r\n";
  testing::WriteBytes(dir_ / "settings.dat", before);
  ChannelSettingsWindow* window = Open(Stand::kRecords);
  SetAddress(window, 1, GetParam().address);
  Button(window, QStringLiteral("按钮_保存"))->click();

  EXPECT_EQ(Status(window), std::string("第 2 行:") + GetParam().fault);
  EXPECT_EQ(Cell(window, 1, 1), GetParam().fault);
  EXPECT_EQ(Cell(window, 0, 1), "");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(testing::ReadBytes(dir_ / "settings.dat") == before);
  EXPECT_TRUE(deliveries_->Channels() == ChannelSettings{});
  // Refused before Apprise was asked.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LocalFaultTest,
    ::testing::Values(FaultCase{"control_character",
                                "ntfy://ntfy.example.com/a\x01"
                                "b",
                                "地址含控制字符"},
                      FaultCase{"tab_inside", "ntfy://ntfy.example.com/a\tb", "地址含控制字符"},
                      FaultCase{"over_2000_bytes", "json://h/" + std::string(2000, 'a'),
                                "地址超过 2000 字节"},
                      FaultCase{"no_scheme", "no-scheme", "地址须以 服务名:// 开头"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelSettingsWindowTest, AnAddressAppriseRefusesIsNotSaved) {
  ChannelSettingsWindow* window = Open(Stand::kRefusesBad);
  SetAddress(window, 0, kGood);
  SetAddress(window, 1, kBad);
  Button(window, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(testing::SpinUntil([&] { return StartsWith(Status(window), "第 2 行:"); }, kWaitMs))
      << Status(window);

  EXPECT_TRUE(Contains(Status(window), "Unparseable URL json://ann:***@bad.example.com"));
  EXPECT_TRUE(StartsWith(Cell(window, 1, 1), "Unparseable URL"));
  EXPECT_EQ(Cell(window, 0, 1), "");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(Button(window, QStringLiteral("按钮_保存"))->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.dat"));
  EXPECT_TRUE(deliveries_->Channels() == ChannelSettings{});
  ExpectNoSecretShown(window);
}

TEST_F(ChannelSettingsWindowTest, SettingsThatCannotBeWrittenAreSaidSo) {
  std::filesystem::create_directory(dir_ / "settings.dat");
  ChannelSettingsWindow* window = Open(Stand::kMissing);
  SetAddress(window, 0, kOther);
  Button(window, QStringLiteral("按钮_保存"))->click();
  EXPECT_EQ(Status(window), "无法保存设置");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(deliveries_->Channels() == ChannelSettings{});
}

struct TestRunCase {
  const char* name;
  Stand apprise;
  const char* good;      // the result of kGood's row
  const char* bad;       // how that of kBad's row starts
  const char* finished;  // the status at the end
};

class SendTestsTest : public ChannelSettingsWindowTest,
                      public ::testing::WithParamInterface<TestRunCase> {};

TEST_P(SendTestsTest, EachRowGetsItsOwnResult) {
  ChannelSettingsWindow* window = Open(GetParam().apprise);
  SetAddress(window, 0, kGood);
  SetAddress(window, 1, kBad);
  SetAddress(window, 3, "no-scheme");
  QPushButton* send = Button(window, QStringLiteral("按钮_发送测试"));
  send->click();
  ASSERT_TRUE(testing::SpinUntil([&] { return Status(window) == GetParam().finished; }, kWaitMs))
      << Status(window);

  EXPECT_EQ(Cell(window, 0, 1), GetParam().good);
  EXPECT_TRUE(StartsWith(Cell(window, 1, 1), GetParam().bad)) << Cell(window, 1, 1);
  EXPECT_EQ(Cell(window, 2, 1), "");
  EXPECT_EQ(Cell(window, 3, 1), "地址须以 服务名:// 开头");
  EXPECT_TRUE(send->isEnabled());
  ExpectNoSecretShown(window);
  // A test saves nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Apprise, SendTestsTest,
    ::testing::Values(TestRunCase{"found", Stand::kRefusesBad, "已发送",
                                  "失败:Unparseable URL json://ann:***@bad.example.com",
                                  "发送测试已完成"},
                      TestRunCase{"missing", Stand::kMissing, "未找到 Apprise", "未找到 Apprise",
                                  "未找到 Apprise,未发送测试"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelSettingsWindowTest, TheTestAlertSaysWhenAndGoesToOneAddressAtATime) {
  ChannelSettingsWindow* window = Open(Stand::kRecords);
  SetAddress(window, 0, kGood);
  SetAddress(window, 1, kOther);
  Button(window, QStringLiteral("按钮_发送测试"))->click();
  ASSERT_TRUE(testing::SpinUntil([&] { return Status(window) == "发送测试已完成"; }, kWaitMs));

  // One run per address; the address only in the configuration, the time in the body.
  const std::string calls = testing::ReadBytes(dir_ / "calls.txt");
  std::vector<std::string> runs;
  for (std::size_t at = 0, end; (end = calls.find("--end\n", at)) != std::string::npos;
       at = end + 6) {
    runs.push_back(calls.substr(at, end - at));
  }
  ASSERT_EQ(runs.size(), 2U);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string& run = runs[i];
    const std::size_t config = run.find("--config\n");
    const std::size_t input = run.find("--input\n");
    ASSERT_TRUE(config != std::string::npos && input != std::string::npos && config < input);
    const std::string arguments = run.substr(0, config);
    EXPECT_TRUE(Contains(arguments, "-t\nVellora 测试提醒\n")) << arguments;
    for (const char* secret : kSecrets) EXPECT_FALSE(Contains(arguments, secret));
    EXPECT_TRUE(run.substr(config + 9, input - config - 9) == (i == 0 ? kGood : kOther) + "\n");
    EXPECT_TRUE(Contains(run.substr(input), "发送时间: 2013-01-11 09:05:03"));
  }
  EXPECT_EQ(Cell(window, 0, 1), "已发送");
  EXPECT_EQ(Cell(window, 1, 1), "已发送");
}

TEST_F(ChannelSettingsWindowTest, ClosingDuringACheckDropsItsAnswers) {
  ChannelSettingsWindow* window = Open(Stand::kWaitsForGate);
  QPointer<ChannelSettingsWindow> guard(window);
  SetAddress(window, 0, kOther);
  Button(window, QStringLiteral("按钮_保存"))->click();
  EXPECT_EQ(Status(window), "正在检查地址...");
  EXPECT_FALSE(Button(window, QStringLiteral("按钮_保存"))->isEnabled());
  EXPECT_FALSE(Button(window, QStringLiteral("按钮_发送测试"))->isEnabled());
  EXPECT_EQ(Table(window)->editTriggers(), QAbstractItemView::NoEditTriggers);

  Button(window, QStringLiteral("按钮_取消"))->click();
  ASSERT_TRUE(Closed(guard));
  testing::WriteBytes(dir_ / "gate", "");
  ASSERT_TRUE(threads_.WaitUntilNone(std::chrono::milliseconds(kWaitMs)));
  QCoreApplication::processEvents();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.dat"));
  EXPECT_TRUE(deliveries_->Channels() == ChannelSettings{});
  EXPECT_EQ(saved_status_, "");
}

struct ClosingCase {
  const char* name;
  const char* button;  // what starts the Apprise runs
};

class ClosingTest : public ChannelSettingsWindowTest,
                    public ::testing::WithParamInterface<ClosingCase> {};

// An Apprise that never ends would hold its thread for the run's time limit (15 or 30 s) after
// the window is gone; closing ends it, and the addresses after it are not tried.
TEST_P(ClosingTest, ClosingEndsTheRunningApprise) {
  ChannelSettingsWindow* window = Open(Stand::kWaitsForGate);
  QPointer<ChannelSettingsWindow> guard(window);
  SetAddress(window, 0, kOther);
  SetAddress(window, 1, kGood);
  Button(window, QString::fromUtf8(GetParam().button))->click();
  ASSERT_FALSE(Button(window, QStringLiteral("按钮_保存"))->isEnabled());
  window->close();
  ASSERT_TRUE(Closed(guard));
  EXPECT_TRUE(threads_.WaitUntilNone(std::chrono::milliseconds(5000)));
}

INSTANTIATE_TEST_SUITE_P(Runs, ClosingTest,
                         ::testing::Values(ClosingCase{"check", "按钮_保存"},
                                           ClosingCase{"test_alert", "按钮_发送测试"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An emoji in a topic is kept percent-encoded, never as '?' (a stranger's topic); one in a host
// cannot be, and the save is refused with the row's reason.
TEST_F(ChannelSettingsWindowTest, CharactersGbkCannotHoldAreEncodedOrRefused) {
  QPointer<ChannelSettingsWindow> window = Open(Stand::kMissing);
  SetAddress(window, 0, "ntfy://ntfy.example.com/mytopic🔔");
  SetAddress(window, 1, "json://caf🔔.example.com/a");
  Button(window, QStringLiteral("按钮_保存"))->click();
  EXPECT_EQ(Status(window), "第 2 行:地址的服务名、主机或 # 之后有无法保存的字符(如表情符号)");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.dat"));

  SetAddress(window, 1, "");
  Button(window, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(window)) << Status(window);
  EXPECT_EQ(testing::ReadBytes(dir_ / "settings.dat"),
            "[Notify]\r\nurl1=ntfy://ntfy.example.com/mytopic%F0%9F%94%94\r\n");
}

TEST_F(ChannelSettingsWindowTest, TheCloseButtonClosesWithoutSaving) {
  WriteSettings("url1=" + kOther + "\r\n");
  const std::string before = testing::ReadBytes(dir_ / "settings.dat");
  ChannelSettingsWindow* window = Open(Stand::kAcceptsAll);
  QPointer<ChannelSettingsWindow> guard(window);
  SetAddress(window, 1, kGood);
  window->findChild<QAbstractButton*>(QStringLiteral("图形按钮_提醒设置_关闭窗口"))->click();
  ASSERT_TRUE(Closed(guard));
  EXPECT_TRUE(testing::ReadBytes(dir_ / "settings.dat") == before);
}

struct DeliveryCase {
  const char* name;
  Stand apprise;
  std::string address;
  const char* shown;  // how the row's 最近投递 starts after 10:07
};

class DeliveryTest : public ChannelSettingsWindowTest,
                     public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryTest, EachRowShowsTheLastDeliveryOfItsAddress) {
  WriteSettings("url1=" + GetParam().address + "\r\nurl2=" + kOther + "\r\n");
  MakeDeliveries(GetParam().apprise);
  deliveries_->SetChannels({{Text::FromUtf8(GetParam().address)}, false});
  const ChannelAlert alert = MakeChannelAlert(Text::FromUtf8("发现特价机票"), {});
  clock_.Set({2013, 1, 11, 9, 5, 3});
  deliveries_->Send("r", 560, alert);
  ASSERT_TRUE(deliveries_->WaitUntilIdle(std::chrono::milliseconds(kWaitMs)));

  ChannelSettingsWindow* window = Open(Stand::kAcceptsAll);
  const std::string first = Cell(window, 0, 2);
  EXPECT_TRUE(StartsWith(first, std::string("09:05 ") + GetParam().shown)) << first;
  EXPECT_EQ(Cell(window, 1, 2), "");  // kOther had no delivery

  clock_.Set({2013, 1, 11, 10, 7, 0});
  deliveries_->Send("r", 550, alert);
  ASSERT_TRUE(deliveries_->WaitUntilIdle(std::chrono::milliseconds(kWaitMs)));
  window->RefreshDeliveries();
  EXPECT_TRUE(StartsWith(Cell(window, 0, 2), std::string("10:07 ") + GetParam().shown));
  ExpectNoSecretShown(window);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeliveryTest,
    ::testing::Values(DeliveryCase{"sent", Stand::kAcceptsAll, kGood, "已发送"},
                      DeliveryCase{"failed", Stand::kRefusesBad, kBad,
                                   "失败:Unparseable URL json://ann:***@bad.example.com"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellora

namespace vellora {
namespace {

TEST_F(ChannelSettingsWindowTest, TheSearchPageKeepsQuietHoursBesideTheChannels) {
  QPointer<ChannelSettingsWindow> window = Open(Stand::kMissing);
  auto* quiet = window->findChild<QCheckBox*>(QStringLiteral("选择框_夜间暂停"));
  auto* start = window->findChild<QTimeEdit*>(QStringLiteral("时间框_暂停开始"));
  auto* end = window->findChild<QTimeEdit*>(QStringLiteral("时间框_暂停结束"));
  ASSERT_TRUE(quiet != nullptr && start != nullptr && end != nullptr);
  EXPECT_FALSE(quiet->isChecked()) << "off by default";
  EXPECT_EQ(start->time(), QTime(1, 0));
  EXPECT_EQ(end->time(), QTime(7, 0));

  // The same time twice is no stretch of the day: nothing is written.
  quiet->setChecked(true);
  end->setTime(QTime(1, 0));
  Button(window, QStringLiteral("按钮_保存"))->click();
  EXPECT_EQ(Status(window), "夜间暂停的开始与结束不能相同");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.dat"));

  start->setTime(QTime(23, 30));
  end->setTime(QTime(6, 0));
  Button(window, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(window)) << Status(window);
  EXPECT_EQ(testing::ReadBytes(dir_ / "settings.dat"), "[Search]\r\nquiet=23:30-06:00\r\n");
  ASSERT_TRUE(saved_search_.has_value());
  EXPECT_EQ(saved_search_->quiet, (QuietHours{1410, 360}));

  // Shown again, and off again leaves no [Search] behind.
  QPointer<ChannelSettingsWindow> again = Open(Stand::kMissing);
  auto* quiet_again = again->findChild<QCheckBox*>(QStringLiteral("选择框_夜间暂停"));
  EXPECT_TRUE(quiet_again->isChecked());
  EXPECT_EQ(again->findChild<QTimeEdit*>(QStringLiteral("时间框_暂停开始"))->time(), QTime(23, 30));
  quiet_again->setChecked(false);
  Button(again, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(again)) << Status(again);
  EXPECT_EQ(testing::ReadBytes(dir_ / "settings.dat"), "");
  EXPECT_FALSE(saved_search_->quiet.has_value());
}

TEST_F(ChannelSettingsWindowTest, SpreadingAndTheBudgetAreKeptAndShownAgain) {
  QPointer<ChannelSettingsWindow> window = Open(Stand::kMissing);
  auto* spread = window->findChild<QCheckBox*>(QStringLiteral("选择框_分散搜索"));
  auto* budget = window->findChild<QCheckBox*>(QStringLiteral("选择框_限制请求"));
  auto* per_minute = window->findChild<QSpinBox*>(QStringLiteral("数值框_每分钟请求"));
  ASSERT_TRUE(spread != nullptr && budget != nullptr && per_minute != nullptr);
  EXPECT_FALSE(spread->isChecked()) << "off by default";
  EXPECT_FALSE(budget->isChecked()) << "off by default";
  EXPECT_EQ(per_minute->minimum(), 1);
  EXPECT_EQ(per_minute->maximum(), 120);

  spread->setChecked(true);
  budget->setChecked(true);
  per_minute->setValue(30);
  Button(window, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(window)) << Status(window);
  EXPECT_EQ(testing::ReadBytes(dir_ / "settings.dat"), "[Search]\r\nspread=1\r\nper_minute=30\r\n");
  ASSERT_TRUE(saved_search_.has_value());
  EXPECT_TRUE(saved_search_->spread);
  EXPECT_EQ(saved_search_->per_minute, 30);

  QPointer<ChannelSettingsWindow> again = Open(Stand::kMissing);
  EXPECT_TRUE(again->findChild<QCheckBox*>(QStringLiteral("选择框_分散搜索"))->isChecked());
  EXPECT_TRUE(again->findChild<QCheckBox*>(QStringLiteral("选择框_限制请求"))->isChecked());
  EXPECT_EQ(again->findChild<QSpinBox*>(QStringLiteral("数值框_每分钟请求"))->value(), 30);
  again->findChild<QCheckBox*>(QStringLiteral("选择框_限制请求"))->setChecked(false);
  Button(again, QStringLiteral("按钮_保存"))->click();
  ASSERT_TRUE(Closed(again)) << Status(again);
  EXPECT_EQ(testing::ReadBytes(dir_ / "settings.dat"), "[Search]\r\nspread=1\r\n");
  EXPECT_FALSE(saved_search_->per_minute.has_value());
}

}  // namespace
}  // namespace vellora
