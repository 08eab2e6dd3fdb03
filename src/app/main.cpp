// Vellora: wires the program together and runs the GUI.
#include <malloc.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program_state.h"
#include "app/single_instance.h"
#include "app/startup_report.h"
#include "platform/files.h"
#include "platform/qt/command_browser.h"
#include "platform/qt/desktop_notify.h"
#include "platform/qt/qt_sound.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/stall_meter.h"
#include "platform/qt/window_activation.h"

int main(int argc, char** argv) {
  if (const std::optional<int> exit_code = vellora::HandleCommandLine(argc, argv)) {
    return *exit_code;
  }
  // Past a file-size limit a write must fail with its error, which the program reports, rather
  // than end the program with a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  // The program's threads are few and spend their time waiting on the network: one malloc arena
  // beside the main one serves them all, where an arena each would keep its pages for good.
  mallopt(M_ARENA_MAX, 2);
  // Before Qt's X11 platform takes it out of the environment: a later start hands it on.
  const std::string launch_token = vellora::LaunchActivationToken();
  vellora::ChooseSoundBackend();
  vellora::QuietSoundLogging();
  QApplication application(argc, argv);
  // The desktop knows the program by its entry's name: Wayland's app id, which finds its icon
  // and groups its windows in the dock.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(vellora::kDesktopId));
  // The program lives in the tray; only a confirmed exit ends it.
  application.setQuitOnLastWindowClosed(false);

  const vellora::RunDirectoryChoice& run_dir = vellora::ProgramRunDirectory();
  vellora::SingleInstance instance(run_dir.path, vellora::RuntimeDirectory());
  if (instance.IsSecond()) {
    if (instance.AskFirstToShow(launch_token)) return 0;
    std::fputs("vellora: another Vellora uses this run directory and does not answer\n", stderr);
    return 1;
  }

  // For the soak and the benchmarks: how long the window ever waits.
  std::unique_ptr<vellora::StallMeter> stall_meter;
  if (vellora::StallMeter::Wanted()) stall_meter = std::make_unique<vellora::StallMeter>();

  vellora::SystemClock clock;
  vellora::QtEventPump pump;
  const std::unique_ptr<vellora::Browser> browser = vellora::BrowserFromEnvironment();
  vellora::ProgramState state(clock, pump);
  vellora::MainWindow window(state, {run_dir.path, clock, pump, *browser});
  vellora::ReportFirstExposeIfAsked(window);
  window.Create();
  // A later start that asked while the window was being built is answered now that it exists.
  instance.OnSecondStart([&window](const std::string& token) { window.ShowForLaterStart(token); });
  if (!run_dir.writable) {
    window.Status().SetText(vellora::Text::FromUtf8("状态:数据目录不可写,修改无法保存"));
  }
  return application.exec();
}
