#pragma once

// The main window's share of the alert channels: the deliveries the monitor hands its alerts to,
// the tray menu's 提醒设置... item and its window, and the start-up report of addresses that
// could not be used.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>

#include "monitor/monitor.h"
#include "notify/channel_deliveries.h"
#include "notify/ui/channel_settings_window.h"
#include "platform/clock.h"
#include "platform/detached_threads.h"
#include "platform/ui.h"

namespace vellora {

struct NotifyFeaturesContext {
  Label& status_label;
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
  // 提醒设置..., inserted before 仅在降价时提醒 (or before the menu's last item without it).
  void AddSettingsItem(QMenu* tray_menu);
  // Opens 提醒设置, or raises it when it is open.
  void OpenSettings();
  ChannelSettingsWindow* SettingsWindow() const { return window_.data(); }

 private:
  NotifyFeaturesContext context_;
  DetachedThreads checks_;
  std::unique_ptr<ChannelDeliveries> deliveries_;
  QPointer<ChannelSettingsWindow> window_;
};

}  // namespace vellora
