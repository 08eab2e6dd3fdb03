// Alerts through the tray icon on a D-Bus session bus of the test program's own: to a
// notification service that never answers, and to a real notification daemon (dunst).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/qt_ui.h"
#include "platform/qt/tray_watch.h"
#include "platform/qt/window_activation.h"
#include "support/child_process.h"
#include "support/command.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::Child;
using testing::TempDir;

std::string g_bus_env;      // "DBUS_SESSION_BUS_ADDRESS=..." of the bus main() started
std::string g_display_env;  // "DISPLAY=..." of its virtual X server; "" offscreen

const Text kTitle = Text::FromUtf8("发现特价机票");
// A fare cut from a page that answers with a link where the price should end.
const Text kFare =
    Text::FromUtf8("监控航线: 北京-上海\r\n实际价格: ￥1<a href=\"http://x\">退款</a>(");
const QString kFareShown =
    QStringLiteral("监控航线: 北京-上海\n实际价格: ￥1<a href=\"http://x\">退款</a>(");
// How the fare must reach a service that may read markup.
const std::string kFareEscaped = "实际价格: ￥1&lt;a href=&quot;http://x&quot;&gt;退款&lt;/a&gt;(";

// Starts one of the program's D-Bus test services from tools/ on the bus; whether it said it
// owns `name`.
bool StartService(std::optional<Child>& service, const std::string& script,
                  const std::vector<std::string>& args, const std::string& name) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(TOOLS_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  int fds[2];
  if (pipe(fds) != 0) return false;
  service.emplace(argv, std::vector<std::string>{g_bus_env}, fds[1]);
  close(fds[1]);
  return testing::ReadLineAndClose(fds[0]) == "ready " + name;
}

// Whether /usr/bin/python3 can speak D-Bus (python3-dbus; python3-gi for a main loop).
bool PythonDBus() {
  return testing::CommandOutput(
             "/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository "
             "import GLib; print(1)' 2>/dev/null") == "1\n";
}

bool NameHasOwner(const std::string& name) {
  return testing::CommandOutput("env " + g_bus_env +
                                " dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                                name + " 2>/dev/null")
             .find("boolean true") != std::string::npos;
}

std::vector<QLabel*> AlertPopups() {
  std::vector<QLabel*> popups;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (label != nullptr && label->objectName() == QStringLiteral("AlertPopup") &&
        label->isVisible()) {
      popups.push_back(label);
    }
  }
  return popups;
}

struct AlertTextCase {
  const char* name;
  AlertSurface surface;
  QString text;
  QString shown;
};

// What each surface gets: lines end in "\n", markup is escaped only where a service may read
// it, and a page that hands over a flood of "fare" is cut, never inside a character.
TEST(AlertTextTest, EachSurfaceGetsTextItShowsAsItStands) {
  const QString link = QStringLiteral("￥1<a href=\"x\">退款</a>&(");
  const QString flood = QString(2500, QLatin1Char('9'));
  const QString pair = QStringLiteral("😀");  // two UTF-16 units
  const QString pair_across_the_cut = QString(1999, QLatin1Char('9')) + pair;
  const AlertTextCase cases[] = {
      {"LinesOfThePopup", AlertSurface::kLabel, QStringLiteral("a\r\nb\r\nc"),
       QStringLiteral("a\nb\nc")},
      {"LinkInThePopup", AlertSurface::kLabel, link, link},
      {"LinkForAServiceThatReadsNoMarkup", AlertSurface::kPlainBody, link, link},
      {"LinkForAServiceThatMayReadMarkup", AlertSurface::kMarkupBody, link,
       QStringLiteral("￥1&lt;a href=&quot;x&quot;&gt;退款&lt;/a&gt;&amp;(")},
      {"Flood", AlertSurface::kLabel, flood, QString(2000, QLatin1Char('9'))},
      {"FloodEscapedAfterTheCut", AlertSurface::kMarkupBody,
       QString(1999, QLatin1Char('9')) + QStringLiteral("<<"),
       QString(1999, QLatin1Char('9')) + QStringLiteral("&lt;")},
      {"CharacterAcrossTheCut", AlertSurface::kLabel, pair_across_the_cut,
       QString(1999, QLatin1Char('9'))},
  };
  for (const AlertTextCase& c : cases) {
    EXPECT_EQ(AlertTextFor(c.surface, c.text), c.shown) << c.name;
  }
}

class DesktopBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_bus_env.empty()) GTEST_SKIP() << "no session bus of the test's own (dbus-daemon)";
  }
  void TearDown() override {
    for (QLabel* popup : AlertPopups()) popup->close();
    QCoreApplication::processEvents();
  }
};

// Whether there is a tray is known without asking at the moment it is wanted: Qt's own check
// asks the tray's watcher and waits D-Bus's default 25 s when it hangs, at every alert. The
// bound is how the design says "does not wait", not a speed target.
TEST_F(DesktopBusTest, TheTrayIsFollowedWithoutWaitingOnItsWatcher) {
  if (!PythonDBus()) GTEST_SKIP() << "/usr/bin/python3 cannot speak D-Bus (python3-dbus)";
  const QString watcher_name = QStringLiteral("org.kde.StatusNotifierWatcher");
  {
    std::optional<Child> hung;
    ASSERT_TRUE(StartService(hung, "silent_notify_service.py", {watcher_name.toStdString()},
                             watcher_name.toStdString()));
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer call;
      call.start();
      EXPECT_FALSE(SystemTrayAvailable());
      EXPECT_LT(call.elapsed(), 200) << "question " << i;
      QCoreApplication::processEvents();
    }
  }

  // A watcher with a host that comes and goes is followed through its signals.
  TrayWatch watch;
  EXPECT_TRUE(testing::SpinUntil([&] { return !watch.Available(); }, 10000));
  {
    std::optional<Child> watcher;
    ASSERT_TRUE(
        StartService(watcher, "status_notifier_watcher.py", {}, watcher_name.toStdString()));
    EXPECT_TRUE(testing::SpinUntil([&] { return watch.Available(); }, 10000));
  }
  EXPECT_TRUE(testing::SpinUntil([&] { return !watch.Available(); }, 10000));
}

TEST_F(DesktopBusTest, AServiceThatNeverAnswersNeitherStallsTheWindowNorLosesAlerts) {
  if (!PythonDBus()) GTEST_SKIP() << "/usr/bin/python3 cannot speak D-Bus (python3-dbus)";
  std::optional<Child> service;
  ASSERT_TRUE(
      StartService(service, "silent_notify_service.py", {}, "org.freedesktop.Notifications"));
  QSystemTrayIcon icon;  // never shown: its click signal is what brings the window back
  int clicks = 0;
  QObject::connect(&icon, &QSystemTrayIcon::messageClicked, [&clicks] { ++clicks; });
  QtTrayIcon tray(&icon, [] { return false; });

  // No call may wait on the service: a waiting one would take its whole time-out (seconds) or
  // D-Bus's default 25 s. The bound is far below those and far above the work of an alert on
  // a loaded machine or under a sanitizer; it is how the design says "does not wait", not a
  // speed target.
  constexpr qint64 kNoWaitMs = 200;
  constexpr int kAlerts = 3;
  for (int i = 0; i < kAlerts; ++i) {
    QElapsedTimer call;
    call.start();
    tray.ShowBalloon(kTitle, kFare, 30000);
    EXPECT_LT(call.elapsed(), kNoWaitMs) << "alert " << i;
    QCoreApplication::processEvents();
  }
  // The service never takes them: each comes up as a popup once its call has gone unanswered.
  EXPECT_TRUE(testing::SpinUntil([] { return AlertPopups().size() == kAlerts; }, 30000))
      << AlertPopups().size();

  // Known silent now, the next alert goes straight to a popup.
  QElapsedTimer call;
  call.start();
  tray.ShowBalloon(kTitle, kFare, 30000);
  EXPECT_LT(call.elapsed(), kNoWaitMs);
  const std::vector<QLabel*> popups = AlertPopups();
  ASSERT_EQ(popups.size(), static_cast<std::size_t>(kAlerts + 1));
  for (const QLabel* popup : popups) {
    EXPECT_EQ(popup->textFormat(), Qt::PlainText);
    EXPECT_EQ(popup->text(), QStringLiteral("发现特价机票\n") + kFareShown);
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
  }
  // Each of a cycle's alerts can be read: none covers another.
  for (std::size_t i = 0; i < popups.size(); ++i) {
    for (std::size_t j = i + 1; j < popups.size(); ++j) {
      EXPECT_FALSE(popups[i]->frameGeometry().intersects(popups[j]->frameGeometry()))
          << i << " and " << j;
    }
  }
  // A click on one brings the window back, as a notification's does, and closes it.
  QLabel* clicked = popups.front();
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, clicked->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(clicked, &press);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(testing::SpinUntil([&] { return AlertPopups().size() == popups.size() - 1; }, 5000));
}

// The paths an alert's text takes to the screen.
enum class Path {
  kPopup,         // no tray, no notification service: the program's own popup
  kQtBalloon,     // a tray on the X server: Qt draws the balloon itself
  kDaemon,        // no tray: the notification daemon (dunst, which reads markup)
  kTrayOverDBus,  // a status-notifier tray: Qt hands the balloon to the notification daemon
};

const char* Name(Path path) {
  switch (path) {
    case Path::kPopup:
      return "Popup";
    case Path::kQtBalloon:
      return "QtBalloon";
    case Path::kDaemon:
      return "Daemon";
    case Path::kTrayOverDBus:
      return "TrayOverDBus";
  }
  return "";
}

// Qt asks once per process whether its tray icons speak D-Bus: the first icon decides.
std::optional<bool> g_tray_over_dbus;

class AlertPathTest : public DesktopBusTest, public ::testing::WithParamInterface<Path> {};

INSTANTIATE_TEST_SUITE_P(On, AlertPathTest,
                         ::testing::Values(Path::kPopup, Path::kQtBalloon, Path::kDaemon,
                                           Path::kTrayOverDBus),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Labels of Qt's own tray balloon, once it is up.
std::vector<QLabel*> QtBalloonLabels() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QBalloonTip") && widget->isVisible()) {
      const QList<QLabel*> labels = widget->findChildren<QLabel*>();
      return std::vector<QLabel*>(labels.begin(), labels.end());
    }
  }
  return {};
}

// Whatever the path, the user reads the fare as the page had it, and no link comes alive: a
// widget shows it as plain text, a service that reads markup gets it escaped.
TEST_P(AlertPathTest, TheFareShowsAsItStands) {
  const Path path = GetParam();
  if (g_display_env.empty()) GTEST_SKIP() << "no virtual X server (Xvfb, xdotool)";
  const bool daemon = path == Path::kDaemon || path == Path::kTrayOverDBus;
  const bool tray = path == Path::kQtBalloon || path == Path::kTrayOverDBus;
  for (const char* tool : {"/usr/bin/dunst", "/usr/bin/dbus-monitor", "/usr/bin/trayer"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  if (!PythonDBus()) GTEST_SKIP() << "/usr/bin/python3 cannot speak D-Bus (python3-dbus, -gi)";
  if (tray && g_tray_over_dbus && *g_tray_over_dbus != (path == Path::kTrayOverDBus)) {
    GTEST_SKIP() << "an earlier tray icon of this process chose the other kind: run it alone";
  }

  TempDir dir;
  std::optional<Child> monitor;
  std::optional<Child> dunst;
  if (daemon) {
    const int log_fd = open((dir / "bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(log_fd, 0);
    monitor.emplace(std::vector<std::string>{"/usr/bin/dbus-monitor", "--session",
                                             "interface='org.freedesktop.Notifications'"},
                    std::vector<std::string>{g_bus_env}, log_fd);
    close(log_fd);
    testing::WriteBytes(dir / "dunstrc", "[global]\nmarkup = full\n");
    dunst.emplace(std::vector<std::string>{"/usr/bin/dunst", "-config", (dir / "dunstrc").string()},
                  std::vector<std::string>{g_display_env, g_bus_env});
    ASSERT_TRUE(
        testing::SpinUntil([] { return NameHasOwner("org.freedesktop.Notifications"); }, 10000))
        << "the notification daemon did not start";
  }
  std::optional<Child> tray_host;
  if (path == Path::kTrayOverDBus) {
    // A status-notifier host is what makes Qt's tray icons speak D-Bus.
    ASSERT_TRUE(
        StartService(tray_host, "status_notifier_watcher.py", {}, "org.kde.StatusNotifierWatcher"));
  }
  if (path == Path::kQtBalloon) {
    tray_host.emplace(std::vector<std::string>{"/usr/bin/trayer", "--edge", "bottom"},
                      std::vector<std::string>{g_display_env});
    ASSERT_TRUE(testing::SpinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "the tray host did not start";
  }
  std::optional<QSystemTrayIcon> icon;
  if (tray) {
    g_tray_over_dbus = path == Path::kTrayOverDBus;
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    icon.emplace(QIcon(picture));
    icon->show();
  }

  QtTrayIcon tray_icon(icon ? &*icon : nullptr, [tray] { return tray; });
  tray_icon.ShowBalloon(kTitle, kFare, 30000);

  if (path == Path::kPopup) {
    // No service takes it (none owns the name; one the bus may start has no display of its
    // own here): the bus answers with an error, and the popup comes up.
    ASSERT_TRUE(testing::SpinUntil([] { return !AlertPopups().empty(); }, 10000));
    const QLabel* popup = AlertPopups().front();
    EXPECT_EQ(popup->textFormat(), Qt::PlainText);
    EXPECT_EQ(popup->text(), QStringLiteral("发现特价机票\n") + kFareShown);
  }
  if (path == Path::kQtBalloon) {
    ASSERT_TRUE(testing::SpinUntil([] { return !QtBalloonLabels().empty(); }, 10000));
    bool fare_shown = false;
    for (const QLabel* label : QtBalloonLabels()) {
      if (label->text() != kFareShown) continue;
      fare_shown = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(fare_shown);
  }
  if (daemon) {
    std::string log;
    ASSERT_TRUE(testing::SpinUntil(
        [&] {
          log = testing::ReadBytes(dir / "bus.log");
          return log.find("退款") != std::string::npos;
        },
        10000))
        << log;
    const std::size_t notify = log.find("member=Notify");
    ASSERT_NE(notify, std::string::npos) << log;
    const std::string call = log.substr(notify);
    EXPECT_NE(call.find(kFareEscaped), std::string::npos) << call;
    EXPECT_EQ(call.find("<a href"), std::string::npos) << call;
    EXPECT_TRUE(AlertPopups().empty()) << "the daemon took the alert, yet a popup came up";
  }
}

// The id the notification service gave the nth Notify call of a dbus-monitor log, from its
// reply; empty until it answered.
std::string NotifyId(const std::string& log, int nth) {
  std::size_t at = log.find("member=Notify");
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = log.find("member=Notify", at + 1);
  if (at == std::string::npos) return std::string();
  const std::size_t line = log.rfind('\n', at) + 1;
  const std::size_t serial_at = log.find(" serial=", line);
  if (serial_at == std::string::npos || serial_at > at) return std::string();
  const std::string serial =
      log.substr(serial_at + 8, log.find(' ', serial_at + 8) - serial_at - 8);
  const std::size_t reply = log.find("reply_serial=" + serial + "\n");
  if (reply == std::string::npos) return std::string();
  const std::size_t id_at = log.find("uint32 ", reply);
  if (id_at == std::string::npos) return std::string();
  return log.substr(id_at + 7, log.find('\n', id_at) - id_at - 7);
}

// Two bargains of one cycle on a desktop without a tray: two notifications, neither replacing
// the other, each naming the program's desktop entry and icon and offering the click that
// brings the window back; a click on the older one does too.
TEST_F(DesktopBusTest, EachAlertIsANotificationOfItsOwnThatAClickAnswers) {
  if (g_display_env.empty()) GTEST_SKIP() << "no virtual X server (Xvfb, xdotool)";
  for (const char* tool : {"/usr/bin/dunst", "/usr/bin/dbus-monitor", "/usr/bin/dbus-send"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  const int log_fd = open((dir / "bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(log_fd, 0);
  std::optional<Child> monitor(
      std::in_place,
      std::vector<std::string>{"/usr/bin/dbus-monitor", "--session",
                               "interface='org.freedesktop.Notifications'", "type='method_return'"},
      std::vector<std::string>{g_bus_env}, log_fd);
  close(log_fd);
  testing::WriteBytes(dir / "dunstrc", "[global]\nmarkup = full\n");
  std::optional<Child> dunst(
      std::in_place,
      std::vector<std::string>{"/usr/bin/dunst", "-config", (dir / "dunstrc").string()},
      std::vector<std::string>{g_display_env, g_bus_env});
  ASSERT_TRUE(
      testing::SpinUntil([] { return NameHasOwner("org.freedesktop.Notifications"); }, 10000));

  QSystemTrayIcon icon;
  int clicks = 0;
  QObject::connect(&icon, &QSystemTrayIcon::messageClicked, [&clicks] { ++clicks; });
  QtTrayIcon tray(&icon, [] { return false; });
  std::string log;
  const auto id_of = [&log](int nth) { return NotifyId(log, nth); };
  // Whether the service answered the nth call, within a while.
  const auto answered = [&](int nth) {
    return testing::SpinUntil(
        [&] {
          log = testing::ReadBytes(dir / "bus.log");
          return !id_of(nth).empty();
        },
        10000);
  };
  // The second comes after the first was answered: its id known, as in a cycle.
  tray.ShowBalloon(kTitle, Text::FromUtf8("监控航线: 北京-上海"), 30000);
  ASSERT_TRUE(answered(0)) << log;
  tray.ShowBalloon(kTitle, Text::FromUtf8("监控航线: 广州-成都"), 30000);
  ASSERT_TRUE(answered(1)) << log;
  EXPECT_NE(id_of(0), id_of(1)) << "two notifications, not one replaced";

  std::vector<std::string> calls;
  for (std::size_t at = log.find("member=Notify"); at != std::string::npos;
       at = log.find("member=Notify", at + 1)) {
    calls.push_back(log.substr(at, log.find("int32 30000", at) - at));  // to its time-out
  }
  ASSERT_EQ(calls.size(), 2U) << log;
  for (const std::string& call : calls) {
    // Its one number is the id it replaces: none. The icon comes right after it.
    EXPECT_NE(call.find("uint32 0\n"), std::string::npos) << call;
    EXPECT_EQ(call.find("uint32 ", call.find("uint32 ") + 1), std::string::npos) << call;
    EXPECT_NE(call.find("\"com.example.vellora\"", call.find("uint32 0")), std::string::npos)
        << call;
    EXPECT_NE(call.find("string \"default\""), std::string::npos) << call;
    const std::size_t hint = call.find("\"desktop-entry\"");
    ASSERT_NE(hint, std::string::npos) << call;
    EXPECT_NE(call.find("\"com.example.vellora\"", hint), std::string::npos) << call;
  }
  EXPECT_NE(calls[1].find("广州-成都"), std::string::npos);

  const std::string first_id = id_of(0);
  testing::CommandOutput("env " + g_bus_env +
                         " dbus-send --session --type=signal /org/freedesktop/Notifications "
                         "org.freedesktop.Notifications.ActionInvoked uint32:" +
                         first_id + " string:default");
  EXPECT_TRUE(testing::SpinUntil([&] { return clicks == 1; }, 5000)) << "id " << first_id;
  // A notification of another program is not ours to answer.
  testing::CommandOutput("env " + g_bus_env +
                         " dbus-send --session --type=signal /org/freedesktop/Notifications "
                         "org.freedesktop.Notifications.ActionInvoked uint32:999999 "
                         "string:default");
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(clicks, 1);
}

// A later start's X11 start-up id ends the launcher's notification of that start: the "remove"
// message reaches the root window in pieces of 20 bytes, as launchers listen for it.
TEST(StartupNotificationTest, ALaterStartsIdEndsItsStartOnX11) {
  if (g_display_env.empty()) GTEST_SKIP() << "no virtual X server (Xvfb, xdotool)";
  // A launcher of the test's own: a connection that listens on the root window.
  xcb_connection_t* launcher = xcb_connect(g_display_env.substr(8).c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(launcher), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(launcher)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(launcher, screen->root, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(launcher, xcb_get_input_focus(launcher), nullptr));

  const std::string id = "vellora-test/launcher/4321-0-host_TIME1234";
  UseActivationToken(id);
  UseActivationToken("not one");  // never handed on
  std::string message;
  ASSERT_TRUE(testing::SpinUntil(
      [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(launcher)) {
          if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto* piece = reinterpret_cast<const xcb_client_message_event_t*>(event);
            message.append(reinterpret_cast<const char*>(piece->data.data8), 20);
          }
          free(event);
        }
        return message.find('\0') != std::string::npos;
      },
      5000))
      << message;
  EXPECT_EQ(message.substr(0, message.find('\0')), "remove: ID=" + id);
  xcb_disconnect(launcher);
}

}  // namespace
}  // namespace vellora

// A session bus and a virtual X server of the program's own, started before Qt can connect to
// any other: the tray's paths need a real X server, and the daemon draws on it too.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<vellora::testing::Child> bus;
  std::optional<vellora::testing::Child> xvfb;
  vellora::testing::TempDir bus_dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!::testing::GTEST_FLAG(list_tests)) {
    if (access("/usr/bin/dbus-daemon", X_OK) == 0) {
      vellora::g_bus_env = vellora::testing::StartSessionBus(bus, bus_dir.Path());
      if (!vellora::g_bus_env.empty()) putenv(vellora::g_bus_env.data());
    }
    if (access("/usr/bin/Xvfb", X_OK) == 0 && access("/usr/bin/xdotool", X_OK) == 0) {
      vellora::g_display_env = vellora::testing::StartXvfb(xvfb);
      if (!vellora::g_display_env.empty()) {
        putenv(vellora::g_display_env.data());
        setenv("QT_QPA_PLATFORM", "xcb", 1);
      }
    }
  }
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
