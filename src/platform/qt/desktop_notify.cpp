#include "platform/qt/desktop_notify.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

namespace vellora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Far more than four lines of an alert; a page that hands us a megabyte of "fare" is cut.
constexpr qsizetype kMaxAlertChars = 2000;

}  // namespace

QString AlertTextFor(AlertSurface surface, const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (shown.size() > kMaxAlertChars) {
    qsizetype cut = kMaxAlertChars;
    if (shown.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
    shown.truncate(cut);
  }
  return surface == AlertSurface::kMarkupBody ? shown.toHtmlEscaped() : shown;
}

DesktopNotifications::DesktopNotifications(std::function<void()> clicked, Fallback undelivered)
    : clicked_(std::move(clicked)),
      undelivered_(std::move(undelivered)),
      bus_(QDBusConnection::sessionBus()) {}

AlertSurface DesktopNotifications::BodySurface() const {
  // A service that has not said otherwise may read markup: escaping is the safe side.
  return markup_ == Markup::kNotRead ? AlertSurface::kPlainBody : AlertSurface::kMarkupBody;
}

bool DesktopNotifications::KnownSilent() const {
  return silent_since_.isValid() && !silent_since_.hasExpired(kSilentForMs);
}

void DesktopNotifications::MarkSilent() { silent_since_.start(); }

bool DesktopNotifications::Show(const QString& title, const QString& text, int timeout_ms) {
  if (!bus_.isConnected() || KnownSilent()) return false;
  silent_since_.invalidate();
  if (!connected_) {
    // No service name: naming one makes Qt look up its owner with a call that waits.
    connected_ = bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(OnActionInvoked(uint, QString)));
  }
  if (markup_ == Markup::kUnknown) AskCapabilities();

  QDBusMessage notify =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // "default" is the action of a click on the notification itself.
  const QStringList actions = {QStringLiteral("default"), QStringLiteral("显示界面")};
  // The program's desktop entry names it, its icon and its window for the service (GNOME
  // finds all three through it).
  const QVariantMap hints = {{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopId)}};
  // Every alert is a notification of its own (replaces no earlier one): two bargains of one
  // cycle are two notifications. The summary is plain text to every service; only the body
  // may be read as markup.
  notify << QStringLiteral("Vellora") << uint{0} << QString::fromLatin1(kDesktopId)
         << AlertTextFor(AlertSurface::kPlainBody, title) << AlertTextFor(BodySurface(), text)
         << actions << hints << timeout_ms;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, title, text, timeout_ms](QDBusPendingCallWatcher* call) {
            OnNotifyAnswered(call, title, text, timeout_ms);
          });
  return true;
}

void DesktopNotifications::OnNotifyAnswered(QDBusPendingCallWatcher* call, const QString& title,
                                            const QString& text, int timeout_ms) {
  call->deleteLater();
  const QDBusPendingReply<uint> reply = *call;
  if (reply.isValid()) {
    shown_ids_.push_back(reply.value());
    if (shown_ids_.size() > kIdsKept) shown_ids_.pop_front();
    return;
  }
  // No service, or one that did not answer in time: the alert still reaches the user.
  MarkSilent();
  if (undelivered_) undelivered_(title, text, timeout_ms);
}

void DesktopNotifications::AskCapabilities() {
  markup_ = Markup::kAsking;
  const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    if (!reply.isValid()) {
      markup_ = Markup::kUnknown;  // asked again with the next alert
      return;
    }
    markup_ =
        reply.value().contains(QStringLiteral("body-markup")) ? Markup::kRead : Markup::kNotRead;
  });
}

void DesktopNotifications::OnActionInvoked(uint id, const QString& action) {
  Q_UNUSED(action);
  // The signal goes to every program on the bus: only ours are answered.
  if (id != 0 && clicked_ &&
      std::find(shown_ids_.begin(), shown_ids_.end(), id) != shown_ids_.end()) {
    clicked_();
  }
}

}  // namespace vellora
