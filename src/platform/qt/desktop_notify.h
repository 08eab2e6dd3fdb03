#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

class QDBusPendingCallWatcher;

namespace vellora {

// Where an alert's text is shown, which decides how it must be written to show as it stands.
enum class AlertSurface {
  kLabel,       // a widget that shows plain text: the popup, Qt's own tray balloon
  kMarkupBody,  // a notification body that the service may read as markup
  kPlainBody,   // a notification body of a service that said it reads no markup
};

// The one way alert text becomes what a surface shows literally: lines end in "\n", the text is
// cut to a length a notification can hold, and markup characters are escaped where a service
// could read them. The fare in an alert comes from a web page, so "<a href=...>" in it must
// never become a live link.
QString AlertTextFor(AlertSurface surface, const QString& text);

// The one name of the program on the desktop: its desktop entry (without ".desktop"), its
// Wayland app id, its AppStream id and its icon's name.
inline constexpr char kDesktopId[] = "com.example.vellora";

// Alerts as freedesktop notifications (org.freedesktop.Notifications on the session bus): the
// way a desktop without a tray, GNOME's among them, shows them. Nothing here waits on the
// service: every call is asynchronous with a time-out, and a service that did not answer is
// left alone for a while, during which alerts go to the caller's fallback at once.
class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  // Shows an alert some other way.
  using Fallback = std::function<void(const QString& title, const QString& text, int timeout_ms)>;

  // `clicked` runs when the user clicks one of our notifications; `undelivered` gets an alert
  // that was handed to the service but not taken (an error or no answer in time).
  DesktopNotifications(std::function<void()> clicked, Fallback undelivered);

  // Hands one alert to the service without waiting. False when there is no bus or the service
  // is known not to answer: the caller shows it otherwise, now. Lines end in "\r\n" or "\n".
  bool Show(const QString& title, const QString& text, int timeout_ms);

  // How a body must be written for the service: as markup unless it said it reads none.
  AlertSurface BodySurface() const;
  // Whether the service failed to answer within the last few minutes.
  bool KnownSilent() const;

  // How long a call may go unanswered, and how long an unanswering service is left alone.
  static constexpr int kCallTimeoutMs = 2000;
  static constexpr qint64 kSilentForMs = 5 * 60 * 1000;

 private slots:
  void OnActionInvoked(uint id, const QString& action);

 private:
  void AskCapabilities();
  void OnNotifyAnswered(QDBusPendingCallWatcher* call, const QString& title, const QString& text,
                        int timeout_ms);
  void MarkSilent();

  enum class Markup { kUnknown, kAsking, kRead, kNotRead };

  std::function<void()> clicked_;
  Fallback undelivered_;
  QDBusConnection bus_;
  Markup markup_ = Markup::kUnknown;
  QElapsedTimer silent_since_;  // valid while the service is remembered as silent
  // The ids of our latest notifications, which a click may name; the oldest give way.
  static constexpr std::size_t kIdsKept = 64;
  std::deque<uint> shown_ids_;
  bool connected_ = false;
};

}  // namespace vellora
