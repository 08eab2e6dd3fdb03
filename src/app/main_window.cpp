#include "app/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <functional>
#include <span>
#include <utility>

#include "app/history_features.h"
#include "app/notify_features.h"
#include "app/side_panel.h"
#include "platform/files.h"
#include "platform/hosts.h"
#include "platform/qt/chrome.h"
#include "platform/qt/gif_picture.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_activation.h"
#include "search/booking_page.h"
#include "side/ui/help_window.h"

namespace vellora {
namespace {

struct ColumnSpec {
  const char16_t* title;
  int width;
  Qt::Alignment alignment;
};

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

const ColumnSpec kMonitorColumns[] = {
    {u"ID", 0, kLeft},           {u"出发城市", 80, kCentre}, {u"到达城市", 80, kCentre},
    {u"出发日期", 100, kCentre}, {u"心理价位", 80, kCentre}, {u"提示方式", 80, kCentre},
    {u"当前最低", 120, kCentre}, {u"有票", 60, kCentre},
};

const ColumnSpec kFlightColumns[] = {
    {u"NO.", 40, kLeft},     {u"航空公司&航班号", 150, kCentre}, {u"起飞", 140, kCentre},
    {u"到达", 140, kCentre}, {u"最低价", 130, kCentre},
};

const QString kFeedbackAddress = QStringLiteral("mailto:feedback@vellora.example.com");

QTreeWidget* MakeListView(QWidget* parent, const QString& name, QRect geometry,
                          std::span<const ColumnSpec> columns) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(name);
  tree->setGeometry(geometry);
  tree->setRootIsDecorated(false);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setFont(UiFont(QStringLiteral("幼圆"), 16));
  tree->setColumnCount(static_cast<int>(columns.size()));
  auto* header = new QTreeWidgetItem();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i);
    header->setText(column, QString::fromUtf16(columns[i].title));
    header->setTextAlignment(column, columns[i].alignment);
  }
  tree->setHeaderItem(header);
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i);
    tree->setColumnWidth(column, columns[i].width);
    if (columns[i].width == 0) tree->setColumnHidden(column, true);
  }
  return tree;
}

enum class ControlKind { kPicture, kLabel, kButton, kList };
enum class ControlFont {
  kNone,   // pictures, buttons and lists have none of their own
  kStrip,  // 幼圆 12 px
  kSmall,  // 宋体 12 px
  kLink,   // 宋体 12 px, underlined
};

struct WindowControl {
  const char16_t* name;
  ControlKind kind;
  const char16_t* parent;  // a control made before; nullptr: the window
  QRect geometry;
  const char16_t* text = u"";
  QColor color{};   // a label's text, a button's base, a picture's top
  QColor bottom{};  // a picture's bottom
  ControlFont font = ControlFont::kNone;
  Qt::Alignment alignment = kLeft;
  ButtonGlyph glyph = ButtonGlyph::kPlus;
  bool clickable = false;  // the hand over it; the window handles its presses
  std::span<const ColumnSpec> columns = {};
};

WindowControl PictureControl(const char16_t* name, const char16_t* parent, QRect geometry,
                             QColor top, QColor bottom) {
  return {.name = name,
          .kind = ControlKind::kPicture,
          .parent = parent,
          .geometry = geometry,
          .color = top,
          .bottom = bottom};
}
WindowControl LabelControl(const char16_t* name, const char16_t* parent, QRect geometry,
                           const char16_t* text, QColor color, ControlFont font,
                           Qt::Alignment alignment = kLeft, bool clickable = false) {
  return {.name = name,
          .kind = ControlKind::kLabel,
          .parent = parent,
          .geometry = geometry,
          .text = text,
          .color = color,
          .font = font,
          .alignment = alignment,
          .clickable = clickable};
}
WindowControl ButtonControl(const char16_t* name, QRect geometry, ButtonGlyph glyph, QColor base) {
  return {.name = name,
          .kind = ControlKind::kButton,
          .parent = nullptr,
          .geometry = geometry,
          .color = base,
          .glyph = glyph};
}
WindowControl ListControl(const char16_t* name, QRect geometry,
                          std::span<const ColumnSpec> columns) {
  return {.name = name,
          .kind = ControlKind::kList,
          .parent = nullptr,
          .geometry = geometry,
          .columns = columns};
}

constexpr bool kClickable = true;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// The window's controls in the order they are made: a control lies over those made before it.
// The left panel lies beneath the buttons and the summary panel that overlap it, 图片框5 beneath
// the lower list.
const WindowControl kControls[] = {
    PictureControl(u"图片框1", nullptr, {1, -11, 173, 537}, palette::kBodyTop,
                   palette::kBodyBottom),
    PictureControl(u"图片框2", u"图片框1", {13, 440, 20, 15}, palette::kButton.lighter(130),
                   palette::kButton),
    // A hyperlink, drawn as plain text as the friend links are: markup would load Qt's
    // rich-text engine at every start for these six characters.
    LabelControl(u"超级链接框_问题反馈", u"图片框1", {36, 440, 80, 16}, u"软件问题反馈", Qt::blue,
                 ControlFont::kLink, kLeft, kClickable),
    PictureControl(u"图片框4", nullptr, {0, 0, 791, 24}, palette::kStripTop, palette::kStripBottom),
    LabelControl(u"透明标签1", u"图片框4", {35, 5, 461, 16},
                 u"去哪儿 Vellora 2013版(支持国内,国际航班查询)", Qt::white, ControlFont::kStrip),
    ButtonControl(u"图形按钮_最小化", {744, 5, 17, 17}, ButtonGlyph::kMinimise, palette::kButton),
    ButtonControl(u"图形按钮_关闭", {765, 5, 17, 17}, ButtonGlyph::kClose, palette::kCloseButton),
    PictureControl(u"画板1", nullptr, {2, 24, 174, 30}, palette::kBodyTop, palette::kBodyBottom),
    ButtonControl(u"图形按钮_增加航线", {2, 25, 56, 28}, ButtonGlyph::kPlus, palette::kButton),
    ButtonControl(u"图形按钮_修改航线", {60, 25, 56, 28}, ButtonGlyph::kPencil, palette::kButton),
    ButtonControl(u"图形按钮_删除航线", {118, 25, 55, 28}, ButtonGlyph::kMinus, palette::kButton),
    PictureControl(u"图片框13", nullptr, {173, 24, 618, 30}, palette::kStripTop.lighter(115),
                   palette::kStripTop),
    LabelControl(u"透明标签_今天日期星期", u"图片框13", {188, 1, 239, 24}, u"", palette::kLightBlue,
                 ControlFont::kStrip, Qt::AlignCenter),
    LabelControl(u"透明标签3", u"图片框13", {554, 1, 56, 24}, u"帮助信息", Qt::black,
                 ControlFont::kStrip, Qt::AlignCenter, kClickable),
    PictureControl(u"图片框5", nullptr, {173, 438, 618, 90}, palette::kBodyTop,
                   palette::kBodyBottom),
    ListControl(u"超级列表框_监控列表", {173, 53, 618, 187}, kMonitorColumns),
    ListControl(u"超级列表框_最新10班信息", {173, 237, 618, 289}, kFlightColumns),
    PictureControl(u"图片框_左侧备注", nullptr, {4, 54, 170, 64}, palette::kBodyTop,
                   palette::kBodyBottom.darker(105)),
    LabelControl(u"透明标签_出发地到达地_左侧", u"图片框_左侧备注", {14, 4, 128, 16}, u"",
                 Qt::black, ControlFont::kSmall),
    LabelControl(u"透明标签_出发日期_左侧", u"图片框_左侧备注", {14, 24, 80, 16}, u"", Qt::black,
                 ControlFont::kSmall),
    LabelControl(u"透明标签_ID", u"图片框_左侧备注", {14, 42, 22, 16}, u"ID:", palette::kGrey,
                 ControlFont::kSmall),
    LabelControl(u"透明标签_ID_左侧", u"图片框_左侧备注", {38, 42, 126, 16}, u"", palette::kGrey,
                 ControlFont::kSmall),
    PictureControl(u"图片框3", nullptr, {1, 525, 790, 24}, palette::kBodyTop, palette::kBodyBottom),
    LabelControl(u"透明标签_刷新状态", u"图片框3", {8, 4, 327, 16}, u"状态:等待中......",
                 palette::kGrey, ControlFont::kSmall),
    LabelControl(u"透明标签_软件使用次数", u"图片框3", {343, 4, 103, 16}, u"(读取中...)",
                 palette::kGrey, ControlFont::kSmall, Qt::AlignCenter),
    // The credit line; the home page's address is added when the window is made.
    LabelControl(u"透明标签_作者信息", u"图片框3", {536, 4, 247, 16}, u"Vellora 开发组  http://",
                 palette::kGrey, ControlFont::kSmall, kRight, kClickable),
};

// The list background picture as bytes: the file that carries it to the list view is written
// from these.
std::string ListBackgroundBytes() {
  QFile file(QStringLiteral(":/list_background.gif"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Paints a list view's background picture beneath its rows, from the bottom left corner of
// the viewport: tiled, or once on the list's base colour. The palette cannot carry it: Qt fills
// a palette picture from the top left, ignoring the brush's offset, and keeps a four-byte-a-pixel
// copy of it besides.
class ListBackground : public QObject {
 public:
  ListBackground(QWidget* viewport, QImage picture, bool tile)
      : QObject(viewport), picture_(std::move(picture)), tile_(tile) {
    setObjectName(QStringLiteral("ListBackground"));
    viewport->installEventFilter(this);
    viewport->setAutoFillBackground(false);
    viewport->update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* viewport = static_cast<QWidget*>(watched);
    QPainter painter(viewport);
    const QRect area = static_cast<QPaintEvent*>(event)->rect();
    const int top = viewport->height() - picture_.height();
    if (tile_) {
      QBrush brush(picture_);
      brush.setTransform(QTransform::fromTranslate(0, top));
      painter.fillRect(area, brush);
    } else {
      painter.fillRect(area, viewport->palette().brush(QPalette::Base));
      painter.drawImage(0, top, picture_);
    }
    return false;  // the rows are painted over it
  }

 private:
  QImage picture_;
  bool tile_;
};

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

// Gives a list view a background picture through the temporary file "dozlin_lv.dzl", tiled
// and aligned with the list's bottom edge; without bytes, or with show false, it removes it.
void SetListBackgroundImage(QTreeWidget* list, const std::string& picture, bool show, bool tile,
                            bool tile_guard) {
  if (!tile_guard) tile = true;
  QWidget* viewport = list->viewport();
  // Deleted, the earlier picture's painter is no longer asked (Qt drops a destroyed filter).
  if (auto* earlier = viewport->findChild<ListBackground*>(QString(), Qt::FindDirectChildrenOnly)) {
    delete earlier;
    viewport->setAutoFillBackground(true);
    viewport->update();
  }
  if (!show || picture.empty()) return;
  const std::optional<std::filesystem::path> file = WriteTempFile("dozlin_lv.dzl", picture);
  if (!file) return;
  // One byte a pixel, as the GIF stores it: the list keeps the picture for as long as the
  // program runs, and four bytes a pixel would be 0.4 MB more of its memory.
  QImage picture_image = ReadGifPicture(*file);
  if (!picture_image.isNull()) new ListBackground(viewport, std::move(picture_image), tile);
}

QFont FontOf(ControlFont font) {
  switch (font) {
    case ControlFont::kStrip:
      return UiFont(QStringLiteral("幼圆"), 12);
    case ControlFont::kLink: {
      QFont link = UiFont(QStringLiteral("宋体"), 12);
      link.setUnderline(true);
      return link;
    }
    case ControlFont::kNone:
    case ControlFont::kSmall:
      break;
  }
  return UiFont(QStringLiteral("宋体"), 12);
}

// Makes the controls on `window`, in order; the window filters the clickable ones' events.
// Returns each control by its name.
QHash<QString, QWidget*> MakeControls(QWidget* window, std::span<const WindowControl> controls) {
  QHash<QString, QWidget*> made;
  for (const WindowControl& control : controls) {
    const QString name = QString::fromUtf16(control.name);
    QWidget* parent =
        control.parent != nullptr ? made.value(QString::fromUtf16(control.parent)) : window;
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::kPicture:
        widget = new PictureBox(parent, name, control.geometry, control.color, control.bottom);
        break;
      case ControlKind::kLabel:
        widget =
            MakeTransparentLabel(parent, name, control.geometry, QString::fromUtf16(control.text),
                                 control.color, FontOf(control.font), control.alignment);
        break;
      case ControlKind::kButton:
        widget = new PictureButton(parent, name, control.geometry, control.glyph, control.color);
        break;
      case ControlKind::kList:
        widget = MakeListView(parent, name, control.geometry, control.columns);
        break;
    }
    if (control.clickable) {
      ShowHandCursor(widget);
      widget->installEventFilter(window);
    }
    made.insert(name, widget);
  }
  return made;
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
  const QHash<QString, QWidget*> made = MakeControls(this, kControls);
  const auto label = [&](const char16_t* name) {
    return static_cast<QLabel*>(made.value(QString::fromUtf16(name)));
  };
  label(u"透明标签_作者信息")->setText(label(u"透明标签_作者信息")->text() + ToQString(HomeHost()));
  date_line_ = label(u"透明标签_今天日期星期");
  summary_route_ = label(u"透明标签_出发地到达地_左侧");
  summary_date_ = label(u"透明标签_出发日期_左侧");
  summary_id_caption_ = label(u"透明标签_ID");
  summary_id_ = label(u"透明标签_ID_左侧");
  status_label_ = label(u"透明标签_刷新状态");
  summary_panel_ = made.value(QStringLiteral("图片框_左侧备注"));
  summary_panel_->hide();
  monitor_tree_ = static_cast<QTreeWidget*>(made.value(QStringLiteral("超级列表框_监控列表")));
  monitor_tree_->viewport()->installEventFilter(this);
  flights_tree_ = static_cast<QTreeWidget*>(made.value(QStringLiteral("超级列表框_最新10班信息")));

  const std::pair<const char16_t*, std::function<void()>> clicks[] = {
      {u"图形按钮_最小化", [this] { Minimise(); }},
      {u"图形按钮_关闭", [this] { ConfirmExit(); }},
      {u"图形按钮_增加航线", [this] { OpenRouteEditorForAdding(*editor_); }},
      {u"图形按钮_修改航线", [this] { OpenRouteEditorForModifying(*editor_); }},
      {u"图形按钮_删除航线", [this] { DeleteShownRoute(*deletion_); }},
  };
  for (const auto& [name, handler] : clicks) {
    connect(static_cast<QAbstractButton*>(made.value(QString::fromUtf16(name))),
            &QAbstractButton::clicked, this, handler);
  }

  side_panel_ =
      new SidePanel({this, made.value(QStringLiteral("图片框1")), label(u"透明标签_软件使用次数")},
                    state_.Side, context_.browser);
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
  summary_id_label_ = std::make_unique<QtLabel>(summary_id_);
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
  history_->AddAlertSettingItem(tray_icon_->contextMenu());
  notify_->AddSettingsItem(tray_icon_->contextMenu());
  // Without a tray its menu cannot be reached (GNOME has none): its settings items are also in
  // a menu that a right click on the window's free surface opens while no tray is there.
  window_menu_ = new QMenu(this);
  window_menu_->setObjectName(QStringLiteral("窗口菜单"));
  for (QAction* action : tray_icon_->contextMenu()->actions()) {
    if (action->objectName() == QStringLiteral("提醒设置...") ||
        action->objectName() == QStringLiteral("仅在降价时提醒")) {
      window_menu_->addAction(action);
    }
  }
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
  editor_ = std::make_unique<RouteEditorContext>(RouteEditorContext{
      state_.Editing, state_.EditorRouteStore, context_.run_dir, context_.clock, *summary_id_label_,
      RouteSaveTargets{*routes_, *refresh_timer_, state_.RefreshMinutes,
                       [this] { ShowFirstRouteSummary(); }},
      [this] { RefreshRouteSummary(); }});
  deletion_ = std::make_unique<RouteDeletionContext>(
      RouteDeletionContext{state_.Editing, state_.MainRouteStore, context_.run_dir, *routes_,
                           *summary_id_label_, [this] { RefreshRouteSummary(); }});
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
  summary_route_->clear();
  summary_date_->clear();
  summary_id_label_->SetText(Text());
  routes_->Clear();
  status_->SetText("状态:等待中......"_gbk);
  summary_panel_->hide();
}

void MainWindow::ShowSummaryOfRow(int row) {
  const Route* route = routes_->At(row);
  if (route == nullptr) return;
  summary_route_->setText(ToQString(route->Cities()));
  summary_date_->setText(ToQString(route->date));
  summary_id_caption_->setText(QStringLiteral("ID:"));
  summary_id_label_->SetText(route->id);
}

void MainWindow::RefreshRouteSummary() {
  // A reloaded list has lost its rows' health tooltips.
  history_->RefreshHealth();
  if (routes_->Empty()) {
    status_->SetText("状态:暂无航线"_gbk);
    summary_panel_->hide();
    return;
  }
  ShowFirstRouteSummary();
  status_->SetText("状态:等待中..."_gbk);
}

void MainWindow::ShowFirstRouteSummary() {
  if (routes_->Empty()) return;
  summary_panel_->show();
  ShowSummaryOfRow(0);
}

void MainWindow::ShowSelectedRouteSummary() {
  const int row = monitor_list_->SelectedRow();
  if (routes_->Empty() || row == -1) return;
  ShowSummaryOfRow(row);
}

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
  if (watched == monitor_tree_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      RefreshRoute(*monitor_, monitor_list_->SelectedRow());
    }
    return false;
  }
  const bool press = event->type() == QEvent::MouseButtonPress;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (!press && !release) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (watched == monitor_tree_->viewport()) {
    // A press outside every row clears the selection, as a Windows list does.
    if (press && monitor_tree_->itemAt(mouse->position().toPoint()) == nullptr) {
      monitor_tree_->clearSelection();
      monitor_tree_->setCurrentItem(nullptr);
    }
    if (release && mouse->button() == Qt::LeftButton) ShowSelectedRouteSummary();
    return false;
  }
  if (press && mouse->button() == Qt::LeftButton) {
    if (watched->objectName() == QStringLiteral("透明标签3")) {
      OpenHelpWindow();
      return true;
    }
    if (watched->objectName() == QStringLiteral("透明标签_作者信息")) {
      OpenHomePage();
      return true;
    }
    if (watched->objectName() == QStringLiteral("超级链接框_问题反馈")) {
      context_.browser.Open(TextFromQString(kFeedbackAddress));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vellora
