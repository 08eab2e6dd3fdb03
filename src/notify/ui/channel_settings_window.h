#pragma once

// 提醒设置: the alert channels' addresses, one a row, with a test alert per row and Apprise's
// reading of each address before it is saved.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/apprise.h"
#include "notify/channel_deliveries.h"
#include "notify/channel_settings.h"
#include "platform/clock.h"
#include "platform/detached_threads.h"
#include "platform/process.h"
#include "platform/qt/settings_page.h"
#include "platform/text.h"

namespace vellora {

// What the window works with, handed over by the application.
struct ChannelSettingsContext {
  std::filesystem::path run_dir;  // where settings.dat lives
  ChannelDeliveries& deliveries;  // takes the saved addresses; knows their last deliveries
  std::string apprise_program;    // AppriseProgramName()
  const Clock& clock;
  // The application's count of the checks' threads (a copy counts the same threads), so that it
  // can wait for them at exit.
  DetachedThreads threads;
  // Told once the settings are saved, for the main window's status line.
  std::function<void(const Text&)> on_saved_status;
  // Makes the 搜索 page (how the site is searched), which keeps its own settings; none, no page.
  std::function<SettingsPage*()> make_search_page = {};
};

// A non-modal window that deletes itself when it closes. Apprise never runs on the GUI thread:
// the checks and the test alerts answer from a thread of their own. Closing the window ends the
// Apprise they run, and an answer that comes after it closed is dropped.
class ChannelSettingsWindow : public QDialog {
 public:
  static constexpr int kAddressColumn = 0;
  static constexpr int kResultColumn = 1;
  static constexpr int kDeliveryColumn = 2;

  explicit ChannelSettingsWindow(const ChannelSettingsContext& context, QWidget* parent = nullptr);
  ~ChannelSettingsWindow() override;
  ChannelSettingsWindow(const ChannelSettingsWindow&) = delete;
  ChannelSettingsWindow& operator=(const ChannelSettingsWindow&) = delete;

  // Shows each row's last delivery again; call on the GUI thread after a delivery attempt.
  void RefreshDeliveries();

  // Every way the window closes ends here; a run's answers are dropped from then on.
  void done(int result) override;

 private:
  // A run of Apprise checks or test alerts: the table row of each address it was given.
  struct Run {
    std::vector<int> rows;
    ChannelSettings settings;  // what a save check would store
  };
  // The rows that hold an address, in order, with their addresses as they would be kept and why
  // each cannot be kept, if it cannot.
  struct FilledRows {
    std::vector<int> rows;
    std::vector<Text> addresses;
    std::vector<std::optional<Text>> faults;
  };

  void SendTests();  // 发送测试
  void Save();       // 保存
  void CommitEdit();
  FilledRows CollectRows() const;
  bool AppriseFound();
  void SetRowResult(int row, const Text& text);
  void ShowDelivery(int row, const std::map<std::string, AddressDelivery>& last);
  void SetStatus(const Text& text);
  void StartRun(Run run);
  void EndRun();
  // The answer callback of the run just started: it carries each answer over to the GUI thread,
  // where `handle` takes it while the run's token lives, and drops it after.
  std::function<void(std::size_t, const AppriseOutcome&)> Answer(
      void (ChannelSettingsWindow::*handle)(std::size_t, const AppriseOutcome&));
  void TakeTestAnswer(std::size_t index, const AppriseOutcome& outcome);
  void TakeCheckAnswer(std::size_t index, const AppriseOutcome& outcome);
  // Writes the addresses and the 搜索 page's settings, and closes the window.
  void Store(const ChannelSettings& settings);

  ChannelSettingsContext context_;
  QTableWidget* table_ = nullptr;
  QCheckBox* every_alert_ = nullptr;
  QLabel* apprise_ = nullptr;
  SettingsPage* search_page_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* send_tests_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  Run run_;
  Text refusal_;  // the status of the first address a save check's answers refused
  // Alive while a run's answers are wanted; its answers hold it weakly.
  std::shared_ptr<const int> run_token_;
  // Ends the Apprise runs of the latest run when the window closes.
  std::shared_ptr<ProcessCanceller> run_canceller_;
};

// Opens the window, or raises it when `window` already holds an open one.
ChannelSettingsWindow* OpenChannelSettingsWindow(QPointer<ChannelSettingsWindow>& window,
                                                 const ChannelSettingsContext& context);

}  // namespace vellora
