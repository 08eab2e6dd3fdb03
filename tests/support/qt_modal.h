#pragma once

// For tests of Qt code: drives modal windows without sleeps. Each step runs once, in order, on
// the next modal window with its object name that becomes active, from a zero-delay timer, so
// a step may open further modal windows that later steps answer.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace vellora::testing {

class ModalScript {
 public:
  using Step = std::function<void(QWidget* window)>;

  ModalScript() {
    poll_.setInterval(0);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
  }

  // Runs `step` on the next modal window named `window_name` (a window other than the one the
  // previous step ran on).
  ModalScript& Then(const QString& window_name, Step step) {
    steps_.push_back({window_name, std::move(step)});
    poll_.start();
    return *this;
  }

  bool Done() const { return steps_.empty() && running_ == 0; }

 private:
  struct Pending {
    QString window_name;
    Step step;
  };

  void Poll() {
    if (steps_.empty()) {
      poll_.stop();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last_ || modal->objectName() != steps_.front().window_name) {
      return;
    }
    last_ = modal;
    Step step = std::move(steps_.front().step);
    steps_.pop_front();
    // From a timer of its own: a step that opens a modal window must not hold up this timer,
    // which answers that window.
    ++running_;
    QTimer::singleShot(0, modal, [this, step = std::move(step), window = QPointer(modal)] {
      if (window) step(window);
      --running_;
    });
  }

  QTimer poll_;
  std::deque<Pending> steps_;
  QPointer<QWidget> last_;
  int running_ = 0;
};

}  // namespace vellora::testing
