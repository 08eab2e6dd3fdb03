#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/exit.h"
#include "app/program_state.h"
#include "monitor/list_face.h"
#include "monitor/monitor.h"
#include "monitor/planner.h"
#include "platform/clock.h"
#include "platform/qt/qt_sound.h"
#include "platform/qt/qt_ui.h"
#include "routes/ui/route_deletion.h"
#include "routes/ui/route_editor_window.h"
#include "routes/ui/route_options_window.h"

namespace vellora {

class HistoryFeatures;
class NotifyFeatures;
class RouteSummaryPanel;
class SidePanel;

// What the main window works with besides its own controls.
struct MainWindowContext {
  std::filesystem::path run_dir;
  const Clock& clock;
  EventPump& pump;
  Browser& browser;
  EndProcess end_process = EndProcessNow;
  TrayAvailable tray_available = SystemTrayAvailable;
  // The price chart library; empty: found beside the program or where the package installs it.
  std::filesystem::path chart_library = {};
};

class MainWindow : public QWidget {
 public:
  MainWindow(ProgramState& state, MainWindowContext context);

  // The rest of start-up: fills the window from the route store, shows it and arms the timers.
  void Create();

  void ClearRouteSummary();
  void RefreshRouteSummary();
  void ShowSelectedRouteSummary();
  // The summary panel shown and filled from row 0, the status line left alone.
  void ShowFirstRouteSummary();
  void UpdateDateLine();
  bool ConfirmExit();
  void OpenHomePage();
  // 图形按钮_最小化: minimised, or to the tray at once on Wayland where there is one.
  void Minimise();
  void HideToTray();
  void RestoreMainWindow();
  // A later start of the program asked for the window, with its launcher's token (or none).
  void ShowForLaterStart(const std::string& token);
  void OpenRouteMenu(const QPoint& global_position);
  void OpenBookingPage();
  // 航线选项 of the row the route menu was opened on.
  void OpenRouteOptions();

  ListView& MonitorList() { return *monitor_list_; }
  ListView& LatestFlights() { return *flights_list_; }
  Label& Status() { return *status_; }
  const Label& ShownRouteId() const;
  Timer& RefreshTimer() { return *refresh_timer_; }
  QtTrayIcon& Tray() { return *tray_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The controls of the window's table, then the tray, the menus, the timers and the handlers.
  void BuildControls();
  void BuildTrayAndMenus();
  void WireHandlers();
  void ShowSummaryOfRow(int row);
  void SendToTray();
  std::filesystem::path StorePath() const { return context_.run_dir / "data.dat"; }

  ProgramState& state_;
  MainWindowContext context_;

  QTreeWidget* monitor_tree_ = nullptr;
  QTreeWidget* flights_tree_ = nullptr;
  QLabel* date_line_ = nullptr;
  QLabel* status_label_ = nullptr;
  QTimer* date_timer_ = nullptr;
  QTimer* refresh_qtimer_ = nullptr;
  QSystemTrayIcon* tray_icon_ = nullptr;
  QMenu* route_menu_ = nullptr;
  QMenu* window_menu_ = nullptr;  // the tray menu's settings items, while there is no tray

  std::unique_ptr<QtListView> monitor_list_;
  std::unique_ptr<RouteList> routes_;  // what 超级列表框_监控列表 shows
  std::unique_ptr<QtListView> flights_list_;
  std::unique_ptr<QtLabel> status_;
  std::unique_ptr<QtTimer> date_timer_period_;
  std::unique_ptr<QtTimer> refresh_timer_;
  std::unique_ptr<QtTrayIcon> tray_;
  QtSoundPlayer sound_player_;
  std::unique_ptr<ListFace> monitor_face_;
  std::unique_ptr<MonitorContext> monitor_;
  std::unique_ptr<RouteEditorContext> editor_;
  std::unique_ptr<RouteDeletionContext> deletion_;
  std::vector<QPointer<RouteOptionsWindow>> route_options_;  // child windows, one a route
  RouteSummaryPanel* summary_ = nullptr;  // a child object: the route the panel shows
  SidePanel* side_panel_ = nullptr;       // a child object: the notice, the links, the usage count
  HistoryFeatures* history_ = nullptr;    // a child object: history, charts, route health
  NotifyFeatures* notify_ = nullptr;      // a child object: alert channels and their window
};

}  // namespace vellora
