#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace vellora {

// Whether our tray icon is docked in an X tray (the XEmbed kind): Qt then shows it, and draws its
// balloons itself, as a small window of its own, made when such a tray is there and gone when it
// goes. Otherwise its tray speaks D-Bus and hands the balloons to the notification service.
bool DockedInXTray();

// Whether the desktop has a notification area now, known without asking anyone at the moment
// it is wanted. Qt's own check makes blocking round trips to the bus daemon and the tray's
// watcher (D-Bus's 25 s default when the watcher hangs); this one follows the watcher
// (org.kde.StatusNotifierWatcher) through its signals and asynchronous calls, and an X tray
// through Qt's own docking of our icon in it, so that an alert never waits for the answer.
class TrayWatch : public QObject {
  Q_OBJECT

 public:
  explicit TrayWatch(QDBusConnection bus = QDBusConnection::sessionBus());

  // A status-notifier host is registered, or our icon is docked in an X tray.
  bool Available() const;

  static constexpr int kCallTimeoutMs = 5000;

 private slots:
  void OnHostsChanged();

 private:
  void AskHost();

  QDBusConnection bus_;
  QDBusServiceWatcher* service_ = nullptr;
  bool host_registered_ = false;  // the watcher's answer to the latest question
  int asked_ = 0;                 // questions asked; an answer to an older one is stale
};

}  // namespace vellora
