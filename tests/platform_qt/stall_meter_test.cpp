#include "platform/qt/stall_meter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

using std::chrono_literals::operator""ms;

// Runs the GUI thread's loop for `duration`, with nothing to do unless `work` posts some.
void RunLoopFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// The figures of the "stall-max-ms N" lines in `text`; -1 for a line of another form.
std::vector<std::int64_t> Figures(const std::string& text) {
  std::vector<std::int64_t> figures;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::string prefix = "stall-max-ms ";
    const bool ours = line.starts_with(prefix) && line.size() > prefix.size() &&
                      line.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    figures.push_back(ours ? std::stoll(line.substr(prefix.size())) : -1);
  }
  EXPECT_EQ(start, text.size()) << "an unfinished line";
  return figures;
}

TEST(StallMeterTest, WorkThatKeepsTheThreadFromItsLoopIsAStallAndWaitingIsNot) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
  {
    StallMeter meter(150ms, pipe_fds[1]);
    RunLoopFor(700ms);              // four periods or so, with nothing to do
    EXPECT_LT(meter.MaxMs(), 300);  // the loop slept, but waiting is no stall
  }
  {
    StallMeter meter(std::chrono::hours(1), pipe_fds[1]);
    // One piece of work that keeps the thread for 400 ms.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { std::this_thread::sleep_for(400ms); },
        Qt::QueuedConnection);
    RunLoopFor(100ms);
    EXPECT_GE(meter.MaxMs(), 400);
    StallMeter::ReportNow();  // what an exit without destructors writes
    EXPECT_EQ(meter.MaxMs(), 0);
  }                         // and the last line as the meter goes
  StallMeter::ReportNow();  // no meter runs: nothing
  char buffer[4096];
  const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  ASSERT_GT(got, 0);
  const std::vector<std::int64_t> figures = Figures(std::string(buffer, std::size_t(got)));
  // The idle meter's periods and its last line, then the working one's two lines.
  ASSERT_GE(figures.size(), 5u);
  for (std::size_t i = 0; i + 2 < figures.size(); ++i) {
    EXPECT_GE(figures[i], 0) << i;
    EXPECT_LT(figures[i], 300) << i;
  }
  EXPECT_GE(figures[figures.size() - 2], 400);
  EXPECT_GE(figures.back(), 0);
  EXPECT_LT(figures.back(), 300);
}

}  // namespace
}  // namespace vellora
