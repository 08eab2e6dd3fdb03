#pragma once

// The main window's share of the alert channels: the deliveries the monitor hands its alerts to,
// the tray menu's 提醒设置... item and its window, and the start-up report of addresses that
// could not be used.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <vector>

#include "monitor/monitor.h"
#include "notify/channel_deliveries.h"
#include "notify/ui/channel_settings_window.h"
#include "platform/clock.h"
#include "platform/detached_threads.h"
#include "platform/ui.h"

namespace vellora {

// The tray icon as the rest of the window sets it, with the channels' failure said after the tip
// the others set.
class TrayWithChannelTip final : public TrayIcon {
 public:
  explicit TrayWithChannelTip(TrayIcon& tray) : tray_(tray) {}
  void SetTip(const Text& tip) override;
  void SetShown(bool shown) override { tray_.SetShown(shown); }
  bool IsShown() const override { return tray_.IsShown(); }
  void ShowBalloon(const Text& title, const Text& text, int timeout_ms) override {
    tray_.ShowBalloon(title, text, timeout_ms);
  }
  // The numbers of the addresses whose last delivery failed; none: the tip as set.
  void SetFailingRows(std::vector<int> rows);

 private:
  TrayIcon& tray_;
  Text tip_ = Text::FromGbk("Vellora");
  std::vector<int> failing_rows_;
};

struct NotifyFeaturesContext {
  Label& status_label;
  TrayIcon& tray_icon;
  const Clock& clock;
  std::filesystem::path run_dir;
  MonitorState& monitor_state;  // takes the 搜索 page's settings when they are saved
};

class NotifyFeatures : public QObject {
 public:
  NotifyFeatures(QObject* parent, NotifyFeaturesContext context);
  // Ends a running delivery with its process group; waits a little for the window's checks.
  ~NotifyFeatures() override;
  NotifyFeatures(const NotifyFeatures&) = delete;
  NotifyFeatures& operator=(const NotifyFeatures&) = delete;

  // Reads the saved addresses; those that cannot be used are named on the status line, once.
  void Start();
  // Where the monitor sends the alerts it shows.
  AlertChannels* Channels() { return deliveries_.get(); }
  ChannelDeliveries& Deliveries() { return *deliveries_; }
  // 提醒设置..., inserted before `before` (without one, before the menu's last item).
  QAction* AddSettingsItem(QMenu* tray_menu, QAction* before = nullptr);
  // Opens 提醒设置, or raises it when it is open.
  void OpenSettings();
  ChannelSettingsWindow* SettingsWindow() const { return window_.data(); }
  // The tray icon every other part of the window sets its tip through.
  TrayIcon& Tray() { return tray_; }

 private:
  // After a delivery attempt, on the GUI thread: the window's rows, the tray tip and, when an
  // address failed, the status line.
  void ShowDeliveries();

  NotifyFeaturesContext context_;
  TrayWithChannelTip tray_;
  DetachedThreads checks_;
  std::unique_ptr<ChannelDeliveries> deliveries_;
  QPointer<ChannelSettingsWindow> window_;
};

}  // namespace vellora
