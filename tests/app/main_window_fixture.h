#pragma once

// The main window with what it works with: a temporary run directory, a fixed clock, the real
// event pump and a browser that records what it is asked to open.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/main_window.h"
#include "support/recording_browser.h"
#include "support/temp_dir.h"

namespace vellora::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  // Seeds the run directory with UTF-8 text stored as GBK, as the Windows program writes it.
  void Seed(const char* name, const char* utf8) {
    WriteBytes(dir_ / name, Text::FromUtf8(utf8).Bytes());
  }
  // The window with its controls, before the start-up steps run.
  MainWindow& Build() {
    window_.emplace(state_, MainWindowContext{dir_.Path(), clock_, pump_, browser_,
                                              [this](int code) { exit_codes_.push_back(code); },
                                              [this] { return tray_available_; }, chart_library_});
    return *window_;
  }
  MainWindow& Start() {
    Build().Create();
    return *window_;
  }

  TempDir dir_;
  FixedClock clock_{{2013, 1, 10, 8, 0, 0}};
  QtEventPump pump_;
  RecordingBrowser browser_;
  ProgramState state_{clock_, pump_};
  std::vector<int> exit_codes_;
  std::filesystem::path chart_library_ = VELLORA_CHART_LIBRARY;
  bool tray_available_ = true;
  std::optional<MainWindow> window_;
};

}  // namespace vellora::testing
