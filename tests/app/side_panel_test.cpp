// The side panel on the main window: real widgets on the offscreen platform, the sample site on
// loopback.
#include "app/side_panel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "main_window_fixture.h"
#include "platform/qt/qt_text.h"
#include "side/side_files.h"
#include "support/http_server.h"
#include "support/qt_wait.h"
#include "support/recording_browser.h"
#include "support/sample_site_fixture.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using sample_site::SideFile;
using testing::RecordingBrowser;
using testing::Site;
using testing::SpinUntil;

// Qt's warnings while a test runs, such as a timer touched from the wrong thread.
std::mutex g_warnings_mutex;
std::vector<std::string> g_warnings;

void RecordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  std::lock_guard lock(g_warnings_mutex);
  g_warnings.push_back(message.toStdString());
}

std::string Utf8(const QString& string) { return string.toStdString(); }

// Sets an environment variable, or clears it, for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    Put(name, value);
  }
  ~ScopedEnv() { Put(name_, old_); }

 private:
  static void Put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

class SidePanelTest : public testing::MainWindowFixture {
 protected:
  void SetUp() override {
    tray_available_ = false;
    Site().ResetSideFiles();
    Site().ClearRequests();
    {
      std::lock_guard lock(g_warnings_mutex);
      g_warnings.clear();
    }
    previous_handler_ = qInstallMessageHandler(RecordWarning);
  }
  void TearDown() override {
    window_.reset();
    qInstallMessageHandler(previous_handler_);
    Site().ResetSideFiles();
  }
  template <typename T = QLabel>
  T* Find(const QString& name) {
    return window_->findChild<T*>(name);
  }
  std::string LabelText(const QString& name) { return Utf8(Find(name)->text()); }
  // No loader thread holds a share of the side state: only the program state and the panel do.
  bool LoadersEnded() const { return state_.Side.use_count() == 2; }
  // Every loader thread has ended and the labels show what the start-up loads wrote: label
  // texts arrive through the event loop, after the threads may have ended.
  bool Loaded() {
    const Text counts = state_.Side->UsageCountText.Get();
    return LoadersEnded() && !counts.Empty() &&
           TextFromQString(Find(QStringLiteral("透明标签_软件使用次数"))->text()) == counts &&
           LabelText(QStringLiteral("透明标签_友情链接4")) == "旅游攻略" &&
           LabelText(QStringLiteral("透明标签_公告内容")).starts_with("欢迎使用 Vellora");
  }

  QtMessageHandler previous_handler_ = nullptr;
};

struct ControlCase {
  const char* name;
  const char* parent;
  QRect geometry;
  const char* text;
  QColor colour;
  int pixel_size;
  bool underlined;
  bool hand_cursor;
};

TEST_F(SidePanelTest, ControlsAtTheirPlacesWithTheirLooks) {
  Build();
  const QColor grey(96, 96, 96);
  const QColor blue(0, 136, 255);
  const QColor status(128, 128, 128);
  const ControlCase cases[] = {
      {"透明标签4", "图片框1", {53, 138, 56, 16}, "公 告", grey, 14, false, false},
      {"透明标签_公告内容", "图片框1", {12, 162, 147, 168}, "读取中...", grey, 12, false, false},
      {"透明标签2", "图片框1", {11, 338, 56, 16}, "友情链接:", blue, 12, false, false},
      {"透明标签_友情链接1", "MainWindow", {13, 350, 139, 16}, "友情链接1", grey, 12, true, true},
      {"透明标签_友情链接2", "MainWindow", {13, 368, 139, 16}, "友情链接2", grey, 12, true, true},
      {"透明标签_友情链接3", "MainWindow", {13, 386, 139, 16}, "友情链接3", grey, 12, true, true},
      {"透明标签_友情链接4", "MainWindow", {13, 404, 139, 16}, "友情链接4", grey, 12, true, true},
      {"透明标签_软件使用次数",
       "图片框3",
       {343, 4, 103, 16},
       "(读取中...)",
       status,
       12,
       false,
       false},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    QLabel* label = Find(QString::fromUtf8(c.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Utf8(label->parentWidget()->objectName()), c.parent);
    EXPECT_EQ(label->geometry(), c.geometry);
    EXPECT_EQ(Utf8(label->text()), c.text);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
    EXPECT_EQ(label->font().pixelSize(), c.pixel_size);
    EXPECT_EQ(label->font().underline(), c.underlined);
    EXPECT_EQ(label->cursor().shape() == Qt::PointingHandCursor, c.hand_cursor);
  }
  EXPECT_TRUE(Find(QStringLiteral("透明标签_公告内容"))->wordWrap());
  auto* timer = Find<QTimer>(QStringLiteral("时钟_刷新公告及友情链接"));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(Utf8(timer->parent()->objectName()), "图片框1");
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 300000);
}

TEST_F(SidePanelTest, StartShowsTheSampleSitesNoticeLinksAndCounts) {
  Start();
  ASSERT_TRUE(SpinUntil([&] { return Loaded(); }, 20000))
      << LabelText(QStringLiteral("透明标签_公告内容"));
  const char* captions[] = {"示例站点首页", "航班时刻表", "天气预报", "旅游攻略"};
  for (int n = 1; n <= kFriendLinkCount; ++n) {
    EXPECT_EQ(LabelText(QStringLiteral("透明标签_友情链接%1").arg(n)), captions[n - 1]);
  }
  const QString counts = Find(QStringLiteral("透明标签_软件使用次数"))->text();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(\\d+/\\d+\\)$")).match(counts).hasMatch())
      << Utf8(counts);
  EXPECT_EQ(state_.Side->UsageCountText.Get(), TextFromQString(counts));
  // The start-up thread restarted the timer through the GUI thread, never touching it itself.
  QCoreApplication::sendPostedEvents();
  auto* timer = Find<QTimer>(QStringLiteral("时钟_刷新公告及友情链接"));
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 300000);
  std::lock_guard lock(g_warnings_mutex);
  for (const std::string& warning : g_warnings) {
    EXPECT_EQ(warning.find("thread"), std::string::npos) << warning;
  }
}

TEST_F(SidePanelTest, LinkNOpensUrlN) {
  Start();
  ASSERT_TRUE(SpinUntil([&] { return Loaded(); }, 20000));
  for (int n : {2, 4, 1}) {
    QTest::mouseClick(Find(QStringLiteral("透明标签_友情链接%1").arg(n)), Qt::LeftButton);
  }
  const std::string root = "http://" + Site().HostPort();
  EXPECT_EQ(browser_.opened,
            (std::vector<Text>{Text::FromGbk(root + "/link/2"), Text::FromGbk(root + "/link/4"),
                               Text::FromGbk(root + "/")}));
  // Another button opens nothing.
  QTest::mouseClick(Find(QStringLiteral("透明标签_友情链接3")), Qt::RightButton);
  EXPECT_EQ(browser_.opened.size(), 3u);
}

TEST_F(SidePanelTest, AClickBeforeTheFirstLoadOpensNothing) {
  Build();
  for (int n = 1; n <= kFriendLinkCount; ++n) {
    QTest::mouseClick(Find(QStringLiteral("透明标签_友情链接%1").arg(n)), Qt::LeftButton);
  }
  EXPECT_TRUE(browser_.opened.empty());
}

TEST_F(SidePanelTest, EachTickLoadsAgainAndTheTimerKeepsItsPeriod) {
  Start();
  ASSERT_TRUE(SpinUntil([&] { return Loaded(); }, 20000));
  Site().SetSideFile(SideFile::kLinks, {.body = Text::FromUtf8("读取友情链接OK\r\n\r\n新链接,"
                                                               "http://new.example/\r\n")
                                                    .Bytes()});
  auto* timer = Find<QTimer>(QStringLiteral("时钟_刷新公告及友情链接"));
  timer->start(1);  // the next tick now
  ASSERT_TRUE(SpinUntil(
      [&] { return LabelText(QStringLiteral("透明标签_友情链接2")) == "待预定2..."; }, 20000));
  EXPECT_EQ(LabelText(QStringLiteral("透明标签_友情链接1")), "新链接");
  EXPECT_EQ(state_.Side->FriendLinkUrls.Get()[0], Text::FromGbk("http://new.example/"));
  // The tick gave the timer back the period it keeps, a whole period from now.
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 300000);
}

TEST_F(SidePanelTest, DefaultTextsFitTheirLabels) {
  const ScopedEnv home("VELLORA_HOME_HOST", std::nullopt);  // as a new user has it
  Build();
  struct FitCase {
    const char* label;
    QString text;
  };
  std::vector<FitCase> cases = {
      {"透明标签_作者信息", Find(QStringLiteral("透明标签_作者信息"))->text()},
      {"透明标签_公告内容", ToQString(FallbackNotice())},
      {"透明标签4", QStringLiteral("公 告")},
      {"透明标签2", QStringLiteral("友情链接:")},
      {"透明标签_软件使用次数", QStringLiteral("(读取中...)")},
      {"透明标签_软件使用次数", QStringLiteral("(E/E)")},
  };
  const FriendLinkSet fallback = FallbackFriendLinks();
  for (int n = 1; n <= kFriendLinkCount; ++n) {
    cases.push_back({"透明标签_友情链接1", ToQString(fallback[n - 1].caption)});
  }
  EXPECT_TRUE(cases[0].text.endsWith(QStringLiteral("http://vellora.example.com")))
      << Utf8(cases[0].text);
  for (const FitCase& c : cases) {
    QLabel* label = Find(QString::fromUtf8(c.label));
    const QRect room = label->contentsRect();
    const int flags = label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    const QRect needed = label->fontMetrics().boundingRect(room, flags, c.text);
    EXPECT_LE(needed.width(), room.width()) << c.label << " " << Utf8(c.text);
    // A single line may use the label's height to the full; the wrapped notice must not run out.
    if (label->wordWrap()) {
      EXPECT_LE(needed.height(), room.height()) << c.label;
    }
  }
}

// A home server and counter service that answer nothing until the test lets them.
class HeldServer {
 public:
  HeldServer() {
    server_.Routes().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
      res.set_content(Text::FromUtf8("读取公告OK*迟到的公告*").Bytes(), "text/plain");
    });
    server_.Start();
  }
  ~HeldServer() { Release(); }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
  bool WaitForRequests(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= count; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  testing::HttpServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

TEST_F(SidePanelTest, LoadersStillWaitingWhenTheWindowGoesTouchNothingFreed) {
  HeldServer server;
  const ScopedEnv home("VELLORA_HOME_HOST", server.HostPort());
  const ScopedEnv counter("VELLORA_COUNTER_HOST", server.HostPort());
  Start();
  // The notice, the links and the counter are all waiting on the server.
  ASSERT_TRUE(server.WaitForRequests(3));
  window_.reset();
  server.Release();
  // The loaders end on their own, writing into labels that are gone; the state outlives them.
  EXPECT_TRUE(SpinUntil([&] { return state_.Side.use_count() == 1; }, 20000));
  EXPECT_EQ(state_.Side->UsageCountText.Get(), Text::FromGbk("(E/E)"));
}

}  // namespace
}  // namespace vellora
