#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace vellora {

// Alerts as freedesktop notifications (org.freedesktop.Notifications on the session bus): the
// way a desktop without a tray, GNOME's among them, shows them.
class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  // `clicked` runs when the user clicks one of our notifications.
  explicit DesktopNotifications(std::function<void()> clicked);

  // Whether a notification service runs or can be started on the session bus.
  static bool ServiceAvailable();
  // Sends one; false when no service could take it. Lines end in "\r\n" or "\n".
  bool Show(const QString& title, const QString& text, int timeout_ms);

 private slots:
  void OnActionInvoked(uint id, const QString& action);

 private:
  std::function<void()> clicked_;
  uint last_id_ = 0;
  bool connected_ = false;
};

}  // namespace vellora
