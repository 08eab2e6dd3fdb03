#include "app/startup_report.h"

#include <QEvent>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellora {
namespace {

// "shown" as the first expose reaches the window, "painted" once the window has handled it: Qt
// paints the window and its children and flushes them to the screen while handling the expose.
class ExposeReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Expose || !static_cast<QWindow*>(watched)->isExposed()) {
      return false;
    }
    watched->removeEventFilter(this);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    const bool handled = watched->event(event);
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    deleteLater();
    return handled;  // handled here, not a second time
  }
};

}  // namespace

void ReportFirstExposeIfAsked(QWidget& window) {
  const char* asked = std::getenv("VELLORA_REPORT_SHOWN");
  if (asked == nullptr || std::strcmp(asked, "1") != 0) return;
  window.winId();  // makes sure the native window exists
  if (QWindow* handle = window.windowHandle()) {
    handle->installEventFilter(new ExposeReporter(handle));
  }
}

}  // namespace vellora
