#include "routes/ui/route_editor_window.h"

#include <QToolButton>
#include <QValidator>
#include <tuple>

#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/qt_text.h"
#include "routes/ui/message_window.h"

namespace vellora {
namespace {

QDateTime ToQDateTime(const LocalDateTime& t) {
  return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

LocalDateTime FromQDateTime(const QDateTime& t) {
  return {t.date().year(), t.date().month(),  t.date().day(),
          t.time().hour(), t.time().minute(), t.time().second()};
}

// Keeps only digits and "-" of whatever is typed, pasted or dropped into the box. A text set
// by the program is not validated, so a stored price shows as it is.
class PriceValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override {
    QString kept;
    int kept_before = 0;
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input[i];
      if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')) {
        kept.append(c);
        if (i < position) ++kept_before;
      }
    }
    input = kept;
    position = kept_before;
    return Acceptable;
  }
};

}  // namespace

RouteEditorWindow::RouteEditorWindow(RouteEditorContext& context)
    : QDialog(DialogOwner()), context_(context) {
  setObjectName(QStringLiteral("RouteEditorWindow"));
  // Fixed and out of the task bar: the city picker is placed under its boxes and must stay there.
  ApplyWindowChrome(this, {QSize(295, 270), WindowMove::kFixed, true, false});
  setModal(true);

  const WindowPictures pictures =
      AddWindowPictures(this, QStringLiteral("透明标签_增加航线"), QRect(38, 5, 58, 24),
                        QStringLiteral("增加航线"), QRect(0, 29, 295, 240));
  header_ = pictures.caption;
  const QFont font = UiFont(QStringLiteral("宋体"), 12);
  PictureButton* close = nullptr;
  QToolButton* pick_departure = nullptr;
  QToolButton* pick_arrival = nullptr;
  PictureButton* confirm = nullptr;
  PictureButton* cancel = nullptr;
  MakeControls(pictures.strip, font,
               {controls::PictureButton(u"图形按钮_增加航线_关闭窗口", {268, 8, 17, 17},
                                        ButtonGlyph::kClose, palette::kCloseButton)
                    .Into(close)});
  // In the order they are made: a control lies over those before it.
  MakeControls(
      pictures.body, font,
      {controls::Label(u"", {31, 16, 56, 24}, u"出发城市:"),
       controls::Label(u"", {31, 48, 56, 24}, u"到达城市:"),
       controls::Label(u"", {31, 80, 56, 24}, u"出发日期:"),
       controls::Label(u"", {31, 112, 56, 24}, u"刷新时间:"),
       controls::Label(u"", {31, 144, 56, 24}, u"心理价位:"),
       controls::Label(u"", {32, 177, 56, 24}, u"提示方式:"),
       controls::Label(u"", {199, 17, 90, 24}, u"可点击按钮选择").Color(palette::kGrey),
       controls::Label(u"", {199, 49, 90, 24}, u"可点击按钮选择").Color(palette::kGrey),
       controls::Label(u"", {168, 112, 110, 24}, u"分钟 (*所有航线)").Color(palette::kGrey),
       controls::Label(u"", {168, 144, 20, 24}, u"元"),
       // The hand-pointer areas lie beneath their box and button, so they take no click away
       // from them.
       controls::HandArea(u"标签_出发城市自选", {87, 17, 104, 24}),
       controls::HandArea(u"标签_到达城市自选", {88, 49, 103, 24}),
       controls::EditBox(u"编辑框_出发城市", {87, 17, 80, 24}).Color(Qt::blue).Into(departure_),
       controls::EditBox(u"编辑框_到达城市", {88, 49, 79, 24}).Color(Qt::blue).Into(arrival_),
       controls::ArrowButton(u"按钮_出发自选", {167, 18, 22, 22}).Into(pick_departure),
       controls::ArrowButton(u"按钮_到达自选", {167, 50, 22, 22}).Into(pick_arrival),
       controls::DateTimeBox(u"日期框_出发日期", {87, 81, 144, 24}).Into(date_),
       controls::DropDown(u"组合框_刷新时间", {87, 113, 72, 20},
                          {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("10")})
           .Into(interval_),
       controls::EditBox(u"编辑框_心理价位", {88, 144, 72, 24}, u"500").Color(Qt::red).Into(price_),
       controls::RadioButton(u"单选框_气泡提示", {87, 179, 48, 24}, u"气泡").Into(bubble_),
       controls::RadioButton(u"单选框_音乐提示", {144, 179, 48, 24}, u"音乐").Into(music_),
       controls::PictureButton(u"图形按钮_增加航线确认", {87, 210, 60, 20}, ButtonGlyph::kTick,
                               palette::kButton)
           .Into(confirm),
       controls::PictureButton(u"图形按钮_增加航线取消", {160, 210, 60, 20}, ButtonGlyph::kCross,
                               palette::kButton)
           .Into(cancel)});
  price_->setValidator(new PriceValidator(price_));
  bubble_->setChecked(true);

  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(confirm, &QAbstractButton::clicked, this, &RouteEditorWindow::SaveEditedRoute);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  for (const auto& [button, target, box] :
       {std::tuple{pick_departure, PickerTargetDeparture(), departure_},
        std::tuple{pick_arrival, PickerTargetArrival(), arrival_}}) {
    connect(button, &QAbstractButton::clicked, this, [this, target = target, box = box] {
      OpenCityPicker(this, context_.state, Boxes(), target, box);
    });
  }

  Create();
  // Checked after the event that changed it, so the message never opens inside the date box's
  // own handling of a key or of its calendar.
  connect(date_, &QDateTimeEdit::dateTimeChanged, this, &RouteEditorWindow::CheckDate,
          Qt::QueuedConnection);
}

RouteEditorWindow::~RouteEditorWindow() {
  context_.state.EditorAddMode = 0;
  context_.state.EditorModifyMode = 0;
}

void RouteEditorWindow::Create() {
  RouteEditingState& state = context_.state;
  state.EditorStorePath = context_.run_dir / "data.dat";
  if (state.EditorAddMode == 1) {
    setWindowTitle(QStringLiteral("增加航线"));
    date_->setDateTime(ToQDateTime(OneDayLater(context_.clock.Now())));
  } else if (state.EditorModifyMode == 1) {
    header_->setText(QStringLiteral("修改航线"));
    setWindowTitle(QStringLiteral("修改航线"));
    state.EditedRouteId = context_.shown_route_id.GetText();
    const Route route = ReadRoute(state.EditorStorePath, state.EditedRouteId);
    departure_->setText(ToQString(route.from_city));
    arrival_->setText(ToQString(route.to_city));
    price_->setText(ToQString(route.target_price));
    // Midnight at the start of the stored date.
    date_->setDateTime(ToQDateTime(TextToDateTime(route.date)));
    const int interval = interval_->findText(
        ToQString(ReadRefreshMinutesText(RefreshTimePath(state.EditorStorePath))));
    if (interval != -1) interval_->setCurrentIndex(interval);
    if (route.alert_mode == "音乐"_gbk) music_->setChecked(true);
    if (route.alert_mode == "气泡"_gbk) bubble_->setChecked(true);
  }
}

void RouteEditorWindow::ResetDate() {
  date_->setDateTime(ToQDateTime(OneDayLater(context_.clock.Now())));
}

void RouteEditorWindow::CheckDate() {
  if (!IsBefore(FromQDateTime(date_->dateTime()), context_.clock.Now())) return;
  QPointer<RouteEditorWindow> self(this);
  ShowMessageWindow(context_.state, MessageKindBadDate(), {nullptr, [self] {
                                                             if (self) self->ResetDate();
                                                           }});
}

void RouteEditorWindow::SaveEditedRoute() {
  // The reload dispatches events: a second click on the save button, or one after the editor
  // has closed, must not store the route again.
  if (saving_) return;
  saving_ = true;
  const Route route{.from_city = TextFromQString(departure_->text()),
                    .to_city = TextFromQString(arrival_->text()),
                    .date = DepartureDateText(FromQDateTime(date_->dateTime())),
                    .target_price = TextFromQString(price_->text()),
                    .alert_mode = AlertModeOf(bubble_->isChecked(), music_->isChecked())};
  QPointer<RouteEditorWindow> self(this);
  const SaveOutcome outcome =
      vellora::SaveEditedRoute(context_.state, context_.store, route,
                               TextFromQString(interval_->currentText()), context_.targets);
  if (!self) return;
  switch (outcome) {
    case SaveOutcome::kSameCities:
      saving_ = false;
      ShowMessageWindow(context_.state, MessageKindSameCities(), {nullptr, [self] {
                                                                    if (!self) return;
                                                                    self->departure_->clear();
                                                                    self->arrival_->clear();
                                                                  }});
      if (self) departure_->setFocus();
      return;
    case SaveOutcome::kWriteFailed:
      saving_ = false;
      // What was typed stays, so the user can try again once the disk is fixed.
      ShowMessageWindow(context_.state, MessageKindWriteFailed());
      return;
    case SaveOutcome::kSaved:
    case SaveOutcome::kIntervalNotSaved:
      outcome_ = outcome;
      accept();
      return;
  }
}

void RouteEditorWindow::done(int result) {
  // The picker belongs to the editor and goes with it, whichever way the editor closes.
  const QObjectList children = this->children();
  for (QObject* child : children) {
    if (auto* picker = dynamic_cast<CityPickerWindow*>(child)) delete picker;
  }
  QDialog::done(result);
}

namespace {

void RunEditor(RouteEditorContext& context) {
  std::optional<SaveOutcome> outcome;
  {
    RouteEditorWindow editor(context);
    editor.exec();
    outcome = editor.Outcome();
  }
  if (context.refresh_route_summary) context.refresh_route_summary();
  // Told after the editor has gone, over a list that already shows the route.
  if (outcome == SaveOutcome::kIntervalNotSaved) {
    ShowMessageWindow(context.state, MessageKindIntervalNotSaved());
  }
}

}  // namespace

void OpenRouteEditorForAdding(RouteEditorContext& context) {
  context.state.EditorAddMode = 1;
  RunEditor(context);
}

void OpenRouteEditorForModifying(RouteEditorContext& context) {
  if (context.targets.routes.Empty()) {
    ShowMessageWindow(context.state, MessageKindNoRoutes());
    return;
  }
  context.state.EditorModifyMode = 1;
  RunEditor(context);
}

}  // namespace vellora
