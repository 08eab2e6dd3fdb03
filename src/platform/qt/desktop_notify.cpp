#include "platform/qt/desktop_notify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

namespace vellora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A missing or silent service must not freeze the window for D-Bus's default 25 s.
constexpr int kCallTimeoutMs = 2000;

}  // namespace

DesktopNotifications::DesktopNotifications(std::function<void()> clicked)
    : clicked_(std::move(clicked)) {}

bool DesktopNotifications::ServiceAvailable() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr) return false;
  if (daemon->isServiceRegistered(kService).value()) return true;
  const QDBusReply<QStringList> activatable = daemon->call(QStringLiteral("ListActivatableNames"));
  return activatable.isValid() && activatable.value().contains(kService);
}

bool DesktopNotifications::Show(const QString& title, const QString& text, int timeout_ms) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  if (!connected_) {
    connected_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                             SLOT(OnActionInvoked(uint, QString)));
  }
  QDBusInterface server(kService, kPath, kInterface, bus);
  server.setTimeout(kCallTimeoutMs);
  QString body = text;
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A server that reads markup would take a "<" in a city name for a tag.
  const QDBusReply<QStringList> capabilities = server.call(QStringLiteral("GetCapabilities"));
  if (!capabilities.isValid()) return false;
  if (capabilities.value().contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();
  // "default" is the action of a click on the notification itself.
  const QStringList actions = {QStringLiteral("default"), QStringLiteral("显示界面")};
  QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(
      server.asyncCall(QStringLiteral("Notify"), QStringLiteral("Vellora"), last_id_,
                       QStringLiteral("vellora"), title, body, actions, QVariantMap(), timeout_ms),
      this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isValid()) last_id_ = reply.value();
    call->deleteLater();
  });
  return true;
}

void DesktopNotifications::OnActionInvoked(uint id, const QString& action) {
  Q_UNUSED(action);
  if (id == last_id_ && id != 0 && clicked_) clicked_();
}

}  // namespace vellora
