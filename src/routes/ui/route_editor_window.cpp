#include "routes/ui/route_editor_window.h"

#include <QToolButton>
#include <QValidator>
#include <tuple>

#include "platform/qt/chrome.h"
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

// The kinds of control the editor is made of.
enum class EditorControlKind {
  kCaption,        // a fixed transparent label
  kHandLabel,      // a caption-less label under a city box and its button, with the hand cursor
  kCityBox,        // an edit box
  kPriceBox,       // an edit box for integer text
  kPickerButton,   // the small button that opens the city picker
  kDateBox,        // date with time of day
  kIntervalList,   // a drop-down list that cannot be edited; its text holds the items, "|" apart
  kRadio,          // a radio button with its text
  kPictureButton,  // in the colour given, with its glyph
};

struct EditorControl {
  const char16_t* name;  // empty for the fixed captions
  EditorControlKind kind;
  QRect geometry;  // on the body picture 图片框2, or on the title strip 图片框1
  const char16_t* text = u"";
  QColor color = Qt::black;  // text, or a picture button's base
  ButtonGlyph glyph = ButtonGlyph::kTick;
  bool on_strip = false;
};

// The editor's controls in the order they are made: a control lies over those before it.
const EditorControl kEditorControls[] = {
    {u"图形按钮_增加航线_关闭窗口",
     EditorControlKind::kPictureButton,
     {268, 8, 17, 17},
     u"",
     palette::kCloseButton,
     ButtonGlyph::kClose,
     true},
    {u"", EditorControlKind::kCaption, {31, 16, 56, 24}, u"出发城市:"},
    {u"", EditorControlKind::kCaption, {31, 48, 56, 24}, u"到达城市:"},
    {u"", EditorControlKind::kCaption, {31, 80, 56, 24}, u"出发日期:"},
    {u"", EditorControlKind::kCaption, {31, 112, 56, 24}, u"刷新时间:"},
    {u"", EditorControlKind::kCaption, {31, 144, 56, 24}, u"心理价位:"},
    {u"", EditorControlKind::kCaption, {32, 177, 56, 24}, u"提示方式:"},
    {u"", EditorControlKind::kCaption, {199, 17, 90, 24}, u"可点击按钮选择", palette::kGrey},
    {u"", EditorControlKind::kCaption, {199, 49, 90, 24}, u"可点击按钮选择", palette::kGrey},
    {u"", EditorControlKind::kCaption, {168, 112, 110, 24}, u"分钟 (*所有航线)", palette::kGrey},
    {u"", EditorControlKind::kCaption, {168, 144, 20, 24}, u"元"},
    // The hand-cursor labels lie beneath their box and button, so they take no click away
    // from them.
    {u"标签_出发城市自选", EditorControlKind::kHandLabel, {87, 17, 104, 24}},
    {u"标签_到达城市自选", EditorControlKind::kHandLabel, {88, 49, 103, 24}},
    {u"编辑框_出发城市", EditorControlKind::kCityBox, {87, 17, 80, 24}, u"", Qt::blue},
    {u"编辑框_到达城市", EditorControlKind::kCityBox, {88, 49, 79, 24}, u"", Qt::blue},
    {u"按钮_出发自选", EditorControlKind::kPickerButton, {167, 18, 22, 22}},
    {u"按钮_到达自选", EditorControlKind::kPickerButton, {167, 50, 22, 22}},
    {u"日期框_出发日期", EditorControlKind::kDateBox, {87, 81, 144, 24}},
    {u"组合框_刷新时间", EditorControlKind::kIntervalList, {87, 113, 72, 20}, u"3|5|10"},
    {u"编辑框_心理价位", EditorControlKind::kPriceBox, {88, 144, 72, 24}, u"500", Qt::red},
    {u"单选框_气泡提示", EditorControlKind::kRadio, {87, 179, 48, 24}, u"气泡"},
    {u"单选框_音乐提示", EditorControlKind::kRadio, {144, 179, 48, 24}, u"音乐"},
    {u"图形按钮_增加航线确认",
     EditorControlKind::kPictureButton,
     {87, 210, 60, 20},
     u"",
     palette::kButton,
     ButtonGlyph::kTick},
    {u"图形按钮_增加航线取消",
     EditorControlKind::kPictureButton,
     {160, 210, 60, 20},
     u"",
     palette::kButton,
     ButtonGlyph::kCross},
};

QLineEdit* MakeEditBox(QWidget* parent, const EditorControl& control, const QFont& font) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromUtf16(control.name));
  box->setGeometry(control.geometry);
  box->setFont(font);
  QPalette colors = box->palette();
  colors.setColor(QPalette::Text, control.color);
  box->setPalette(colors);
  return box;
}

// Makes one control of the table; `font` is the body's text font.
void MakeEditorControl(QWidget* parent, const EditorControl& control, const QFont& font) {
  const QString name = QString::fromUtf16(control.name);
  const QString text = QString::fromUtf16(control.text);
  const auto place = [&](QWidget* widget, bool with_font) {
    widget->setObjectName(name);
    widget->setGeometry(control.geometry);
    if (with_font) widget->setFont(font);
  };
  switch (control.kind) {
    case EditorControlKind::kCaption:
      MakeTransparentLabel(parent, name, control.geometry, text, control.color, font);
      return;
    case EditorControlKind::kHandLabel: {
      auto* hand = new QLabel(parent);
      place(hand, false);
      ShowHandCursor(hand);
      return;
    }
    case EditorControlKind::kCityBox:
      MakeEditBox(parent, control, font);
      return;
    case EditorControlKind::kPriceBox: {
      QLineEdit* price = MakeEditBox(parent, control, font);
      price->setValidator(new PriceValidator(price));
      price->setText(text);
      return;
    }
    case EditorControlKind::kPickerButton: {
      auto* button = new QToolButton(parent);
      place(button, false);
      button->setArrowType(Qt::DownArrow);
      button->setFocusPolicy(Qt::NoFocus);
      ShowHandCursor(button);
      return;
    }
    case EditorControlKind::kDateBox: {
      auto* date = new QDateTimeEdit(parent);
      place(date, true);
      date->setCalendarPopup(true);
      date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      date->setMinimumDate(QDate(100, 1, 1));
      return;
    }
    case EditorControlKind::kIntervalList: {
      auto* list = new QComboBox(parent);
      place(list, true);
      list->addItems(text.split(QLatin1Char('|')));
      list->setCurrentIndex(0);
      return;
    }
    case EditorControlKind::kRadio:
      place(new QRadioButton(text, parent), true);
      return;
    case EditorControlKind::kPictureButton:
      new PictureButton(parent, name, control.geometry, control.glyph, control.color);
      return;
  }
}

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
  const QFont font = UiFont(QStringLiteral("宋体"), 12);
  for (const EditorControl& control : kEditorControls) {
    MakeEditorControl(control.on_strip ? pictures.strip : pictures.body, control, font);
  }
  header_ = pictures.caption;
  departure_ = findChild<QLineEdit*>(QStringLiteral("编辑框_出发城市"));
  arrival_ = findChild<QLineEdit*>(QStringLiteral("编辑框_到达城市"));
  date_ = findChild<QDateTimeEdit*>(QStringLiteral("日期框_出发日期"));
  interval_ = findChild<QComboBox*>(QStringLiteral("组合框_刷新时间"));
  price_ = findChild<QLineEdit*>(QStringLiteral("编辑框_心理价位"));
  bubble_ = findChild<QRadioButton*>(QStringLiteral("单选框_气泡提示"));
  music_ = findChild<QRadioButton*>(QStringLiteral("单选框_音乐提示"));
  bubble_->setChecked(true);

  const auto button = [this](const char16_t* name) {
    return findChild<QAbstractButton*>(QString::fromUtf16(name));
  };
  connect(button(u"图形按钮_增加航线_关闭窗口"), &QAbstractButton::clicked, this, &QDialog::reject);
  connect(button(u"图形按钮_增加航线确认"), &QAbstractButton::clicked, this,
          &RouteEditorWindow::SaveEditedRoute);
  connect(button(u"图形按钮_增加航线取消"), &QAbstractButton::clicked, this, &QDialog::reject);
  for (const auto& [name, target, box] :
       {std::tuple{u"按钮_出发自选", PickerTargetDeparture(), departure_},
        std::tuple{u"按钮_到达自选", PickerTargetArrival(), arrival_}}) {
    connect(button(name), &QAbstractButton::clicked, this, [this, target = target, box = box] {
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
    const int interval =
        interval_->findText(ToQString(ReadRefreshMinutesText(state.EditorStorePath)));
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
  for (QWidget* picker :
       findChildren<QWidget*>(QStringLiteral("CityPickerWindow"), Qt::FindDirectChildrenOnly)) {
    delete picker;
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
