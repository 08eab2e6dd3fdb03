#include "platform/qt/gui_thread_timer.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/qt/gui_thread_calls.h"

namespace vellora {

GuiThreadTimer::GuiThreadTimer(QTimer* timer) {
  PrepareGuiThreadCalls();
  shared_->timer = timer;
  if (timer != nullptr) shared_->period = timer->isActive() ? timer->interval() : 0;
}

void GuiThreadTimer::Apply(Shared& shared, int milliseconds) {
  // The period last applied wins, also over one set meanwhile from another thread.
  shared.period = milliseconds;
  if (!shared.timer) return;
  if (milliseconds <= 0) {
    shared.timer->stop();
  } else {
    shared.timer->start(milliseconds);  // restarts: a whole period from now
  }
}

void GuiThreadTimer::SetPeriod(int milliseconds) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  if (QThread::currentThread() == application->thread()) {
    Apply(*shared_, milliseconds);
    return;
  }
  shared_->period = milliseconds;
  PostToGuiThread([shared = shared_, milliseconds] { Apply(*shared, milliseconds); });
}

}  // namespace vellora
