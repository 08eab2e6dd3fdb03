/*
 * Keeps a ready answer to whether the desktop has a notification area, so that Available never
 * waits on the bus. The constructor follows the watcher service's owner changes and its
 * host-registered and host-unregistered signals. Each of these, and construction itself, calls
 * AskHost, which sends an asynchronous property Get and stores the boolean reply when it comes.
 * Numbered questions make only the latest reply count. Available also counts an X tray, seen as
 * Qt's docking window among the top-level widgets.
 */
#include "platform/qt/tray_watch.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QWidget>
#include <algorithm>

namespace vellora {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

bool DockedInXTray() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(),
                     [](const QWidget* window) { return window->inherits("QSystemTrayIconSys"); });
}

TrayWatch::TrayWatch(QDBusConnection bus) : bus_(std::move(bus)) {
  // Without a bus connection nothing is followed and host_registered_ stays false, so only the X
  // tray check can make Available true.
  if (!bus_.isConnected()) return;
  service_ = new QDBusServiceWatcher(kWatcherService, bus_,
                                     QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(service_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayWatch::OnHostsChanged);
  // A panel's host comes and goes while the watcher stays.
  bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
               QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(OnHostsChanged()));
  bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
               QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(OnHostsChanged()));
  AskHost();
}

bool TrayWatch::Available() const { return host_registered_ || DockedInXTray(); }

void TrayWatch::OnHostsChanged() { AskHost(); }

void TrayWatch::AskHost() {
  // Two quick changes ask questions 1 and 2; a late reply to 1 then meets asked_ == 2 and is
  // dropped.
  const int question = ++asked_;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  // The timeout bounds how long a hanging watcher leaves the old answer in place; no caller waits
  // for it.
  auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallTimeoutMs), this);
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, question](QDBusPendingCallWatcher* answered) {
            // Every finished call is freed here, including the ones whose answer is stale.
            answered->deleteLater();
            if (question != asked_) return;
            const QDBusPendingReply<QDBusVariant> reply = *answered;
            // No watcher, or one that does not answer: no host we could show an icon in.
            host_registered_ = reply.isValid() && reply.value().variant().toBool();
          });
}

}  // namespace vellora
