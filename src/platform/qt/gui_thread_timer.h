#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>

#include "platform/ui.h"

namespace vellora {

// A Qt timer that the side loaders may restart from their threads. A QTimer takes a period on
// its own thread only, so a period set from another thread is posted to the GUI thread, in the
// order given; Period answers from a copy on any thread.
class GuiThreadTimer final : public Timer {
 public:
  explicit GuiThreadTimer(QTimer* timer);
  int Period() const override { return shared_->period.load(); }
  void SetPeriod(int milliseconds) override;

 private:
  // Shared with the posted periods, which may outlive this object and the timer.
  struct Shared {
    QPointer<QTimer> timer;  // read on the GUI thread only
    std::atomic<int> period{0};
  };
  static void Apply(Shared& shared, int milliseconds);  // on the GUI thread
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vellora
