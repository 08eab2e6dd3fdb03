// The program as a native Wayland client, under a compositor of the test's own (Weston,
// headless): its window shows, a modal window stays with the window it locks, and a minimised
// window comes back through the tray and through a later start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "app/single_instance.h"
#include "main_window_fixture.h"
#include "support/child_process.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

bool g_wayland = false;  // main() started a compositor and the application speaks Wayland to it
const char* g_missing = nullptr;  // what this machine lacks for the test, when it does

class WaylandTest : public testing::MainWindowFixture {
 protected:
  void SetUp() override {
    if (g_missing != nullptr) GTEST_SKIP() << g_missing << " is not installed";
    ASSERT_TRUE(g_wayland) << "the compositor did not start, or Qt did not connect to it";
  }
  template <typename T>
  T* Find(const char* name) {
    return window_->findChild<T*>(QString::fromUtf8(name));
  }
  bool Exposed(QWidget* widget) {
    return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed();
  }
  // A later start asks the program for its window, with `token`, while this thread serves as
  // the program's GUI thread.
  bool LaterStart(SingleInstance& first, const std::string& token) {
    first.OnSecondStart([this](const std::string& given) { window_->ShowForLaterStart(given); });
    const SingleInstance later(dir_.Path(), runtime_.Path());
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread asking([&] {
      answered = later.AskFirstToShow(token);
      done = true;
    });
    testing::SpinUntil([&] { return done.load(); }, 15000);
    asking.join();
    return answered;
  }
  testing::TempDir runtime_;
};

TEST_F(WaylandTest, TheWindowShowsAndItsModalEditorStaysWithIt) {
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
  Start();
  ASSERT_TRUE(testing::SpinUntil([&] { return Exposed(&*window_); }, 10000));

  bool editor_shown = false;
  QWindow* editor_parent = nullptr;
  QTimer::singleShot(0, [&] {
    QWidget* editor = QApplication::activeModalWidget();
    ASSERT_NE(editor, nullptr);
    editor_shown = testing::SpinUntil([&] { return Exposed(editor); }, 10000);
    editor_parent = editor->windowHandle()->transientParent();
    // The city picker is a popup of the editor's, placed under the box it fills.
    auto* box = editor->findChild<QWidget*>(QStringLiteral("编辑框_出发城市"));
    QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("按钮_出发自选")),
                      Qt::LeftButton);
    QWidget* picker = editor->findChild<QWidget*>(QStringLiteral("CityPickerWindow"));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(testing::SpinUntil([&] { return Exposed(picker); }, 10000));
    EXPECT_EQ(picker->windowHandle()->type(), Qt::Popup);
    EXPECT_EQ(picker->windowHandle()->transientParent(), editor->windowHandle());
    EXPECT_EQ(picker->pos() - editor->pos(), box->mapTo(editor, QPoint(1, box->height() + 2)));
    picker->close();
    editor->close();
  });
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_增加航线"), Qt::LeftButton);
  EXPECT_TRUE(editor_shown);
  // Transient for the main window: the compositor keeps it above and places it over it.
  EXPECT_EQ(editor_parent, window_->windowHandle());
}

TEST_F(WaylandTest, AMinimisedWindowComesBackThroughTheTrayAndALaterStart) {
  SingleInstance first(dir_.Path(), runtime_.Path());
  ASSERT_FALSE(first.IsSecond());
  Start();
  ASSERT_TRUE(testing::SpinUntil([&] { return Exposed(&*window_); }, 10000));

  // With a tray the window goes there (Wayland never says that a window was minimised).
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_最小化"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->Tray().BalloonsShown(), 1);
  ASSERT_TRUE(LaterStart(first, "vellora-test-token"));
  EXPECT_TRUE(testing::SpinUntil([&] { return Exposed(&*window_); }, 10000));

  // Without one it is minimised and stays in the dock; a later start shows it anew.
  tray_available_ = false;
  QTest::mouseClick(Find<QAbstractButton>("图形按钮_最小化"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->Tray().BalloonsShown(), 1);
  ASSERT_TRUE(LaterStart(first, ""));
  EXPECT_TRUE(
      testing::SpinUntil([&] { return window_->isVisible() && Exposed(&*window_); }, 10000));
}

}  // namespace
}  // namespace vellora

// A compositor of the test's own, started before Qt connects to any display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<vellora::testing::Child> weston;
  vellora::testing::TempDir runtime;
  std::string wayland_env;
  if (access(QT_WAYLAND_PLUGIN, R_OK) != 0) vellora::g_missing = "qt6-wayland";
  if (access("/usr/bin/weston", X_OK) != 0) vellora::g_missing = "weston";
  if (!::testing::GTEST_FLAG(list_tests) && vellora::g_missing == nullptr) {
    chmod(runtime.Path().c_str(), 0700);
    wayland_env = vellora::testing::StartWeston(weston, runtime.Path());
  }
  if (!wayland_env.empty()) {
    putenv(wayland_env.data());
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    unsetenv("DISPLAY");
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
  QApplication application(argc, argv);
  vellora::g_wayland = QGuiApplication::platformName() == QStringLiteral("wayland");
  return RUN_ALL_TESTS();
}
