#include "platform/qt/gui_thread_calls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <deque>
#include <mutex>
#include <utility>

namespace vellora {
namespace {

class GuiThreadCalls final : public QObject {
 public:
  // Never destroyed: a worker may hand over a call while the process ends.
  static GuiThreadCalls& Get() {
    static GuiThreadCalls* const calls = new GuiThreadCalls;
    return *calls;
  }

  void Post(std::function<void()> call) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      wake = calls_.empty();  // otherwise a wake-up is already on its way
      calls_.push_back(std::move(call));
    }
    if (wake) QCoreApplication::postEvent(this, new QEvent(kWake));
  }

 protected:
  // The event itself is not read: it only says that the queue has calls.
  void customEvent(QEvent* /*event*/) override {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (std::function<void()>& call : calls) call();
  }

 private:
  static constexpr QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::User + 936);

  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace

void PrepareGuiThreadCalls() {
  if (QCoreApplication::instance() != nullptr) GuiThreadCalls::Get();
}

void PostToGuiThread(std::function<void()> call) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  GuiThreadCalls& calls = GuiThreadCalls::Get();
  // Made on another thread after all (a piece made before the application object): it belongs
  // to the GUI thread.
  if (calls.thread() != application->thread()) calls.moveToThread(application->thread());
  calls.Post(std::move(call));
}

}  // namespace vellora
