#include "app/startup_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellora {
namespace {

// "shown" as the first expose reaches the window, "painted" once the window has handled it: Qt
// paints the window and its children and flushes them to the screen while handling the expose.
// It watches the application's events, so the native window is made when the program makes it.
class ExposeReporter : public QObject {
 public:
  explicit ExposeReporter(QWidget& window)
      : QObject(QCoreApplication::instance()), window_(&window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || window_.isNull() || watched != window_->windowHandle() ||
        !static_cast<QWindow*>(watched)->isExposed()) {
      return false;
    }
    QCoreApplication::instance()->removeEventFilter(this);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    const bool handled = watched->event(event);
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    deleteLater();
    return handled;  // handled here, not a second time
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

void ReportFirstExposeIfAsked(QWidget& window) {
  const char* asked = std::getenv("VELLORA_REPORT_SHOWN");
  if (asked == nullptr || std::strcmp(asked, "1") != 0) return;
  QCoreApplication::instance()->installEventFilter(new ExposeReporter(window));
}

}  // namespace vellora
