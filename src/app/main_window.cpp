#include "app/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <utility>

#include "app/history_features.h"
#include "app/notify_features.h"
#include "app/route_summary_panel.h"
#include "app/side_panel.h"
#include "platform/hosts.h"
#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/list_background.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_activation.h"
#include "search/booking_page.h"
#include "side/ui/help_window.h"

namespace vellora {
namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

const ListColumn kMonitorColumns[] = {
    {u"ID", 0, kLeft},           {u"出发城市", 80, kCentre}, {u"到达城市", 80, kCentre},
    {u"出发日期", 100, kCentre}, {u"心理价位", 80, kCentre}, {u"提示方式", 80, kCentre},
    {u"当前最低", 120, kCentre}, {u"有票", 60, kCentre},
};

const ListColumn kFlightColumns[] = {
    {u"NO.", 40, kLeft},     {u"航空公司&航班号", 150, kCentre}, {u"起飞", 140, kCentre},
    {u"到达", 140, kCentre}, {u"最低价", 130, kCentre},
};

const QString kFeedbackAddress = QStringLiteral("mailto:feedback@vellora.example.com");

// The list background picture as bytes: the file that carries it to the list view is written
// from these.
std::string ListBackgroundBytes() {
  QFile file(QStringLiteral(":/list_background.gif"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The program's icon, for its windows and the tray, in the sizes they draw it at (a task switcher
// on a screen of twice the usual density takes 128 or 256). Read as XPM and
// nothing else: asked to guess, Qt loads every image plug-in (and libjpeg) to ask each whether it
// reads the file before it uses its own reader.
QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    QImageReader reader(QStringLiteral(":/icons/vellora-%1.xpm").arg(size), "xpm");
    reader.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

}  // namespace

MainWindow::MainWindow(ProgramState& state, MainWindowContext context)
    : state_(state), context_(std::move(context)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Vellora"));
  setWindowIcon(ProgramIcon());
  ApplyWindowChrome(this, {QSize(791, 572), WindowMove::kDragBySurface, false, true});
  BuildControls();
}

void MainWindow::BuildControls() {
  const QFont small = UiFont(QStringLiteral("宋体"), 12);
  const QFont strip = UiFont(QStringLiteral("幼圆"), 12);
  QFont link = small;
  link.setUnderline(true);
  const QFont list = UiFont(QStringLiteral("幼圆"), 16);
  struct {
    PictureBox* left_panel = nullptr;
    QLabel* feedback = nullptr;
    PictureButton* minimise = nullptr;
    PictureButton* close = nullptr;
    PictureButton* add = nullptr;
    PictureButton* modify = nullptr;
    PictureButton* remove = nullptr;
    QLabel* help = nullptr;
    QLabel* usage_count = nullptr;
    QLabel* credit = nullptr;
  } c;
  // The window's controls in the order they are made: a control lies over those made before it.
  // The left panel lies beneath the buttons and the summary panel that overlap it, 图片框5 beneath
  // the lower list.
  MakeControls(
      this, small,
      {controls::Picture(u"图片框1", {1, -11, 173, 537}, palette::kBodyTop, palette::kBodyBottom)
           .Into(c.left_panel)
           .Holding({controls::Picture(u"图片框2", {13, 440, 20, 15}, palette::kButton.lighter(130),
                                       palette::kButton),
                     // A hyperlink, drawn as plain text as the friend links are: markup would load
                     // Qt's rich-text engine at every start for these six characters.
                     controls::Label(u"超级链接框_问题反馈", {36, 440, 80, 16}, u"软件问题反馈")
                         .Color(Qt::blue)
                         .Font(link)
                         .Into(c.feedback)}),
       controls::Picture(u"图片框4", {0, 0, 791, 24}, palette::kStripTop, palette::kStripBottom)
           .Holding({controls::Label(u"透明标签1", {35, 5, 461, 16},
                                     u"去哪儿 Vellora 2013版(支持国内,国际航班查询)")
                         .Color(Qt::white)
                         .Font(strip)}),
       controls::PictureButton(u"图形按钮_最小化", {744, 5, 17, 17}, ButtonGlyph::kMinimise,
                               palette::kButton)
           .Into(c.minimise),
       controls::PictureButton(u"图形按钮_关闭", {765, 5, 17, 17}, ButtonGlyph::kClose,
                               palette::kCloseButton)
           .Into(c.close),
       controls::Picture(u"画板1", {2, 24, 174, 30}, palette::kBodyTop, palette::kBodyBottom),
       controls::PictureButton(u"图形按钮_增加航线", {2, 25, 56, 28}, ButtonGlyph::kPlus,
                               palette::kButton)
           .Into(c.add),
       controls::PictureButton(u"图形按钮_修改航线", {60, 25, 56, 28}, ButtonGlyph::kPencil,
                               palette::kButton)
           .Into(c.modify),
       controls::PictureButton(u"图形按钮_删除航线", {118, 25, 55, 28}, ButtonGlyph::kMinus,
                               palette::kButton)
           .Into(c.remove),
       controls::Picture(u"图片框13", {173, 24, 618, 30}, palette::kStripTop.lighter(115),
                         palette::kStripTop)
           .Holding({controls::Label(u"透明标签_今天日期星期", {188, 1, 239, 24})
                         .Color(palette::kLightBlue)
                         .Font(strip)
                         .Align(kCentre)
                         .Into(date_line_),
                     controls::Label(u"透明标签3", {554, 1, 56, 24}, u"帮助信息")
                         .Font(strip)
                         .Align(kCentre)
                         .Into(c.help)}),
       controls::Picture(u"图片框5", {173, 438, 618, 90}, palette::kBodyTop, palette::kBodyBottom),
       controls::List(u"超级列表框_监控列表", {173, 53, 618, 187}, kMonitorColumns)
           .Font(list)
           .Into(monitor_tree_),
       controls::List(u"超级列表框_最新10班信息", {173, 237, 618, 289}, kFlightColumns)
           .Font(list)
           .Into(flights_tree_)});
  // The summary panel's controls come next, over the left panel and before the status bar.
  summary_ = new RouteSummaryPanel(this);
  MakeControls(
      this, small,
      {controls::Picture(u"图片框3", {1, 525, 790, 24}, palette::kBodyTop, palette::kBodyBottom)
           .Holding(
               {controls::Label(u"透明标签_刷新状态", {8, 4, 327, 16}, u"状态:等待中......")
                    .Color(palette::kGrey)
                    .Into(status_label_),
                controls::Label(u"透明标签_软件使用次数", {343, 4, 103, 16}, u"(读取中...)")
                    .Color(palette::kGrey)
                    .Align(kCentre)
                    .Into(c.usage_count),
                controls::Label(u"透明标签_作者信息", {536, 4, 247, 16},
                                QStringLiteral("Vellora 开发组  http://") + ToQString(HomeHost()))
                    .Color(palette::kGrey)
                    .Align(kRight)
                    .Into(c.credit)})});
  monitor_tree_->viewport()->installEventFilter(this);

  connect(c.minimise, &QAbstractButton::clicked, this, [this] { Minimise(); });
  connect(c.close, &QAbstractButton::clicked, this, [this] { ConfirmExit(); });
  connect(c.add, &QAbstractButton::clicked, this, [this] { OpenRouteEditorForAdding(*editor_); });
  connect(c.modify, &QAbstractButton::clicked, this,
          [this] { OpenRouteEditorForModifying(*editor_); });
  connect(c.remove, &QAbstractButton::clicked, this, [this] { DeleteShownRoute(*deletion_); });
  OnLeftPress(c.help, [] { OpenHelpWindow(); });
  OnLeftPress(c.credit, [this] { OpenHomePage(); });
  OnLeftPress(c.feedback, [this] { context_.browser.Open(TextFromQString(kFeedbackAddress)); });

  side_panel_ = new SidePanel({this, c.left_panel, c.usage_count}, state_.Side, context_.browser);
  BuildTrayAndMenus();
  WireHandlers();
}

void MainWindow::BuildTrayAndMenus() {
  tray_icon_ = new QSystemTrayIcon(this);
  tray_icon_->setObjectName(QStringLiteral("托盘图标1"));
  auto* tray_menu = new QMenu(this);
  tray_menu->setObjectName(QStringLiteral("菜单"));
  connect(tray_menu->addAction(QStringLiteral("显示界面")), &QAction::triggered, this,
          &MainWindow::RestoreMainWindow);
  connect(tray_menu->addAction(QStringLiteral("退出系统")), &QAction::triggered, this,
          [this] { ConfirmExit(); });
  tray_icon_->setContextMenu(tray_menu);  // the right button pops it up
  connect(tray_icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              RestoreMainWindow();
            }
          });
  // A click on an alert brings the window back, as desktop notifications do everywhere.
  connect(tray_icon_, &QSystemTrayIcon::messageClicked, this, &MainWindow::RestoreMainWindow);

  route_menu_ = new QMenu(this);
  route_menu_->setObjectName(QStringLiteral("航线操作菜单"));
  connect(route_menu_->addAction(QStringLiteral("到官网订票")), &QAction::triggered, this,
          &MainWindow::OpenBookingPage);
  connect(route_menu_->addAction(QStringLiteral("价格走势")), &QAction::triggered, this,
          [this] { history_->OpenChart(state_.MenuRow); });
  connect(route_menu_->addAction(QStringLiteral("航线选项")), &QAction::triggered, this,
          &MainWindow::OpenRouteOptions);
  monitor_tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(monitor_tree_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) {
            OpenRouteMenu(monitor_tree_->viewport()->mapToGlobal(position));
          });
}

void MainWindow::WireHandlers() {
  date_timer_ = new QTimer(this);
  date_timer_->setObjectName(QStringLiteral("时钟_日期星期"));
  connect(date_timer_, &QTimer::timeout, this, &MainWindow::UpdateDateLine);
  refresh_qtimer_ = new QTimer(this);
  refresh_qtimer_->setObjectName(QStringLiteral("时钟_定时刷新"));

  monitor_list_ = std::make_unique<QtListView>(monitor_tree_);
  routes_ = std::make_unique<RouteList>(monitor_list_.get());
  status_ = std::make_unique<QtLabel>(status_label_);
  date_timer_period_ = std::make_unique<QtTimer>(date_timer_);
  refresh_timer_ = std::make_unique<QtTimer>(refresh_qtimer_);
  tray_ = std::make_unique<QtTrayIcon>(tray_icon_, context_.tray_available);
  flights_list_ = std::make_unique<QtListView>(flights_tree_);
  date_timer_period_->SetPeriod(1000);

  // The tray tip the others set goes through the channels' share, which adds their failures.
  notify_ = new NotifyFeatures(
      this, {*status_, *tray_, context_.clock, context_.run_dir, state_.Monitor});
  history_ =
      new HistoryFeatures(this, {monitor_tree_, *routes_, *status_, notify_->Tray(), state_.Monitor,
                                 context_.clock, context_.run_dir, context_.chart_library});
  QAction* alert_item = history_->AddAlertSettingItem(tray_icon_->contextMenu());
  QAction* settings_item = notify_->AddSettingsItem(tray_icon_->contextMenu(), alert_item);
  // Without a tray its menu cannot be reached (GNOME has none): its settings items are also in
  // a menu that a right click on the window's free surface opens while no tray is there.
  window_menu_ = new QMenu(this);
  window_menu_->setObjectName(QStringLiteral("窗口菜单"));
  window_menu_->addAction(settings_item);
  window_menu_->addAction(alert_item);
  monitor_face_ = std::make_unique<ListFace>(
      ListFace::Controls{*monitor_list_, *flights_list_, *status_, notify_->Tray(), sound_player_,
                         context_.run_dir},
      ListFace::Hooks{
          .route_recorded = [this](const Text& route_id) { history_->OnRouteRecorded(route_id); },
          .route_marked = [this](const Text& route_id) { history_->OnRouteMarked(route_id); },
          .routes_reloaded = [this] { RefreshRouteSummary(); }});
  monitor_ =
      std::make_unique<MonitorContext>(MonitorContext{.state = state_.Monitor,
                                                      .face = *monitor_face_,
                                                      .routes = *routes_,
                                                      .refresh_timer = *refresh_timer_,
                                                      .refresh_minutes = state_.RefreshMinutes,
                                                      .pump = context_.pump,
                                                      .clock = context_.clock,
                                                      .route_store = state_.MainRouteStore,
                                                      .run_dir = context_.run_dir,
                                                      .history = history_->Store(),
                                                      .channels = notify_->Channels()});
  connect(refresh_qtimer_, &QTimer::timeout, this, [this] { OnRefreshTimer(*monitor_); });
  editor_ = std::make_unique<RouteEditorContext>(
      RouteEditorContext{state_.Editing, state_.EditorRouteStore, context_.run_dir, context_.clock,
                         summary_->ShownId(),
                         RouteSaveTargets{*routes_, *refresh_timer_, state_.RefreshMinutes,
                                          [this] { ShowFirstRouteSummary(); }},
                         [this] { RefreshRouteSummary(); }});
  deletion_ = std::make_unique<RouteDeletionContext>(
      RouteDeletionContext{state_.Editing, state_.MainRouteStore, context_.run_dir, *routes_,
                           summary_->ShownId(), [this] { RefreshRouteSummary(); }});
}

void MainWindow::Create() {
  setFixedSize(791, 549);
  ClearRouteSummary();
  SetListBackgroundImage(monitor_tree_, ListBackgroundBytes(), true, true, true);
  UpdateDateLine();
  state_.MainRouteStore.LoadRoutes(StorePath(), *routes_);
  RefreshRouteSummary();
  show();
  context_.pump.ProcessPendingEvents();
  side_panel_->Start();
  context_.pump.ProcessPendingEvents();
  notify_->Tray().SetTip(Text::FromGbk("Vellora"));
  tray_icon_->setIcon(windowIcon());
  tray_->SetShown(true);
  // The first question starts following the tray's coming and going, so that it is known, never
  // asked for, by the first alert or minimise.
  context_.tray_available();
  state_.RefreshMinutes = ReadRefreshMinutes(RefreshTimePath(StorePath()));
  refresh_timer_->SetPeriod(RefreshPeriodMs(state_.RefreshMinutes));
  history_->Start();
  notify_->Start();
  // Quiet hours and the rest; the window that edits them sets them anew when it saves.
  state_.Monitor.Search = ReadSearchSettings(context_.run_dir);
}

void MainWindow::ClearRouteSummary() {
  summary_->Clear();
  routes_->Clear();
  status_->SetText("状态:等待中......"_gbk);
}

void MainWindow::ShowSummaryOfRow(int row) {
  if (const Route* route = routes_->At(row)) summary_->Fill(*route);
}

void MainWindow::RefreshRouteSummary() {
  // A reloaded list has lost its rows' health tooltips.
  history_->RefreshHealth();
  if (routes_->Empty()) {
    status_->SetText("状态:暂无航线"_gbk);
    summary_->SetShown(false);
    return;
  }
  ShowFirstRouteSummary();
  status_->SetText("状态:等待中..."_gbk);
}

void MainWindow::ShowFirstRouteSummary() {
  if (routes_->Empty()) return;
  summary_->SetShown(true);
  ShowSummaryOfRow(0);
}

void MainWindow::ShowSelectedRouteSummary() {
  const int row = monitor_list_->SelectedRow();
  if (routes_->Empty() || row == -1) return;
  ShowSummaryOfRow(row);
}

const Label& MainWindow::ShownRouteId() const { return summary_->ShownId(); }

void MainWindow::UpdateDateLine() {
  const int saved = date_timer_period_->Period();
  date_timer_period_->SetPeriod(0);
  const LocalDateTime now = context_.clock.Now();
  const Text line = "今天是 "_gbk + TodayText(now) + Text::FromGbk(" ") +
                    WeekdayName(DayOfWeek(now.year, now.month, now.day));
  date_line_->setText(ToQString(line));
  date_timer_period_->SetPeriod(saved);
}

bool MainWindow::ConfirmExit() {
  return vellora::ConfirmExit(state_, context_.run_dir, *tray_, context_.end_process);
}

void MainWindow::OpenHomePage() { context_.browser.Open(Text::FromGbk("http://") + HomeHost()); }

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // After the change is complete: showMinimized() shows the window again once the state is set.
  if (event->type() == QEvent::WindowStateChange) {
    QMetaObject::invokeMethod(this, &MainWindow::HideToTray, Qt::QueuedConnection);
  }
}

void MainWindow::Minimise() {
  // Wayland tells a program neither that its window was minimised nor lets it bring one back:
  // with a tray the window goes there at once, as it does on X11 once it is minimised.
  if (OnWayland() && context_.tray_available()) {
    SendToTray();
    return;
  }
  showMinimized();
}

void MainWindow::HideToTray() {
  if (!isMinimized()) return;
  // Without a notification area a hidden window could never come back: it stays minimised.
  if (!context_.tray_available()) return;
  SendToTray();
}

void MainWindow::SendToTray() {
  hide();
  tray_->ShowBalloon(Text::FromGbk("Vellora"), "Vellora 开发组 出品: 机票价格监控"_gbk, 3000);
}

void MainWindow::RestoreMainWindow() {
  // A Wayland compositor may have minimised the window, and only a window shown anew comes back:
  // one in the background is shown again (the compositor puts it in front, with a later start's
  // token given to the window system).
  if (OnWayland() && isVisible() && !isActiveWindow()) hide();
  // Normal before shown: shown first, a hidden window still marked minimised can be taken for
  // minimised again and go straight back to the tray.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void MainWindow::ShowForLaterStart(const std::string& token) {
  UseActivationToken(token);
  RestoreMainWindow();
}

void MainWindow::OpenRouteMenu(const QPoint& global_position) {
  state_.MenuRow = monitor_list_->SelectedRow();
  route_menu_->popup(global_position);
}

void MainWindow::OpenBookingPage() {
  const int row = state_.MenuRow;
  // The list may have been reloaded since the menu opened.
  const Route* route = routes_->At(row);
  if (route == nullptr) return;
  context_.browser.Open(BookingPageUrl(route->from_city, route->to_city, route->date));
}

void MainWindow::OpenRouteOptions() {
  const int row = state_.MenuRow;
  // The list may have been reloaded since the menu opened.
  const Route* route = routes_->At(row);
  if (route == nullptr) return;
  OpenRouteOptionsWindow(
      route_options_,
      {state_.Editing, StorePath(), route->id, route->Cities() + Text::FromGbk(" ") + route->date,
       [this, id = route->id](const RouteOptions& options) {
         // The monitor searches with them from its next search on.
         routes_->SetOptions(id, options, {});
         status_->SetText("状态:航线选项已保存"_gbk);
       }},
      this);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // Lists, buttons and pictures leave the right click to the window; the monitor list has its
  // own menu.
  if (window_menu_ == nullptr || context_.tray_available()) {
    QWidget::contextMenuEvent(event);
    return;
  }
  window_menu_->popup(event->globalPos());
  event->accept();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (ConfirmExit()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != monitor_tree_->viewport()) return QWidget::eventFilter(watched, event);
  const auto button = [event] { return static_cast<QMouseEvent*>(event)->button(); };
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      if (button() == Qt::LeftButton) RefreshRoute(*monitor_, monitor_list_->SelectedRow());
      return false;
    case QEvent::MouseButtonPress:
      // A press outside every row clears the selection, as a Windows list does.
      if (monitor_tree_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) ==
          nullptr) {
        monitor_tree_->clearSelection();
        monitor_tree_->setCurrentItem(nullptr);
      }
      return false;
    case QEvent::MouseButtonRelease:
      if (button() == Qt::LeftButton) ShowSelectedRouteSummary();
      return false;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

}  // namespace vellora
