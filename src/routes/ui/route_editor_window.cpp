#include "routes/ui/route_editor_window.h"

#include <QToolButton>
#include <QValidator>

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

QLineEdit* MakeEditBox(QWidget* parent, const QString& name, QRect geometry, QColor color,
                       const QFont& font) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setGeometry(geometry);
  box->setFont(font);
  QPalette colors = box->palette();
  colors.setColor(QPalette::Text, color);
  box->setPalette(colors);
  return box;
}

}  // namespace

RouteEditorWindow::RouteEditorWindow(RouteEditorContext& context) : context_(context) {
  setObjectName(QStringLiteral("RouteEditorWindow"));
  // Fixed and out of the task bar: the city picker is placed under its boxes and must stay there.
  ApplyWindowChrome(this, {QSize(295, 270), WindowMove::kFixed, true, false});
  setModal(true);
  const QFont font = UiFont(QStringLiteral("宋体"), 12);

  const WindowPictures pictures =
      AddWindowPictures(this, QStringLiteral("透明标签_增加航线"), QRect(38, 5, 58, 24),
                        QStringLiteral("增加航线"), QRect(0, 29, 295, 240));
  header_ = pictures.caption;
  PictureBox* body = pictures.body;
  auto* close_button =
      new PictureButton(pictures.strip, QStringLiteral("图形按钮_增加航线_关闭窗口"),
                        QRect(268, 8, 17, 17), ButtonGlyph::kClose, QColor(0xD9, 0x4A, 0x3A));
  connect(close_button, &QAbstractButton::clicked, this, &QDialog::reject);

  const struct {
    int x, y;
    const char16_t* text;
  } captions[] = {{31, 16, u"出发城市:"},  {31, 48, u"到达城市:"},  {31, 80, u"出发日期:"},
                  {31, 112, u"刷新时间:"}, {31, 144, u"心理价位:"}, {32, 177, u"提示方式:"}};
  for (const auto& caption : captions) {
    MakeTransparentLabel(body, QString(), QRect(caption.x, caption.y, 56, 24),
                         QString::fromUtf16(caption.text), Qt::black, font);
  }
  MakeTransparentLabel(body, QString(), QRect(199, 17, 90, 24), QStringLiteral("可点击按钮选择"),
                       palette::kGrey, font);
  MakeTransparentLabel(body, QString(), QRect(199, 49, 90, 24), QStringLiteral("可点击按钮选择"),
                       palette::kGrey, font);
  MakeTransparentLabel(body, QString(), QRect(168, 112, 110, 24),
                       QStringLiteral("分钟 (*所有航线)"), palette::kGrey, font);
  MakeTransparentLabel(body, QString(), QRect(168, 144, 20, 24), QStringLiteral("元"), Qt::black,
                       font);

  // The hand-cursor labels lie beneath their box and button, so they take no click away
  // from them.
  for (const auto& [name, geometry] :
       {std::pair{QStringLiteral("标签_出发城市自选"), QRect(87, 17, 104, 24)},
        std::pair{QStringLiteral("标签_到达城市自选"), QRect(88, 49, 103, 24)}}) {
    auto* hand = new QLabel(body);
    hand->setObjectName(name);
    hand->setGeometry(geometry);
    ShowHandCursor(hand);
  }
  departure_ =
      MakeEditBox(body, QStringLiteral("编辑框_出发城市"), QRect(87, 17, 80, 24), Qt::blue, font);
  arrival_ =
      MakeEditBox(body, QStringLiteral("编辑框_到达城市"), QRect(88, 49, 79, 24), Qt::blue, font);
  const auto make_picker_button = [&](const QString& name, QRect geometry, const Text& target,
                                      QLineEdit* box) {
    auto* button = new QToolButton(body);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setArrowType(Qt::DownArrow);
    button->setFocusPolicy(Qt::NoFocus);
    ShowHandCursor(button);
    connect(button, &QAbstractButton::clicked, this,
            [this, target, box] { OpenCityPicker(this, context_.state, Boxes(), target, box); });
  };
  make_picker_button(QStringLiteral("按钮_出发自选"), QRect(167, 18, 22, 22),
                     PickerTargetDeparture(), departure_);
  make_picker_button(QStringLiteral("按钮_到达自选"), QRect(167, 50, 22, 22), PickerTargetArrival(),
                     arrival_);

  date_ = new QDateTimeEdit(body);
  date_->setObjectName(QStringLiteral("日期框_出发日期"));
  date_->setGeometry(87, 81, 144, 24);
  date_->setFont(font);
  date_->setCalendarPopup(true);
  date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  date_->setMinimumDate(QDate(100, 1, 1));

  interval_ = new QComboBox(body);
  interval_->setObjectName(QStringLiteral("组合框_刷新时间"));
  interval_->setGeometry(87, 113, 72, 20);
  interval_->setFont(font);
  interval_->addItems({QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("10")});
  interval_->setCurrentIndex(0);

  price_ =
      MakeEditBox(body, QStringLiteral("编辑框_心理价位"), QRect(88, 144, 72, 24), Qt::red, font);
  price_->setValidator(new PriceValidator(price_));
  price_->setText(QStringLiteral("500"));

  bubble_ = new QRadioButton(QStringLiteral("气泡"), body);
  bubble_->setObjectName(QStringLiteral("单选框_气泡提示"));
  bubble_->setGeometry(87, 179, 48, 24);
  bubble_->setFont(font);
  bubble_->setChecked(true);
  music_ = new QRadioButton(QStringLiteral("音乐"), body);
  music_->setObjectName(QStringLiteral("单选框_音乐提示"));
  music_->setGeometry(144, 179, 48, 24);
  music_->setFont(font);

  auto* save = new PictureButton(body, QStringLiteral("图形按钮_增加航线确认"),
                                 QRect(87, 210, 60, 20), ButtonGlyph::kTick, palette::kButton);
  connect(save, &QAbstractButton::clicked, this, &RouteEditorWindow::SaveEditedRoute);
  auto* cancel = new PictureButton(body, QStringLiteral("图形按钮_增加航线取消"),
                                   QRect(160, 210, 60, 20), ButtonGlyph::kCross, palette::kButton);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);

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
    const StoredRouteFields route = ReadRouteForEditing(state.EditorStorePath, state.EditedRouteId);
    departure_->setText(ToQString(route.from_city));
    arrival_->setText(ToQString(route.to_city));
    price_->setText(ToQString(route.target_price));
    date_->setDateTime(ToQDateTime(route.date));
    const int interval = interval_->findText(ToQString(route.refresh_minutes));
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
  const EditedRoute route{TextFromQString(departure_->text()),
                          TextFromQString(arrival_->text()),
                          FromQDateTime(date_->dateTime()),
                          bubble_->isChecked(),
                          music_->isChecked(),
                          TextFromQString(price_->text()),
                          TextFromQString(interval_->currentText())};
  QPointer<RouteEditorWindow> self(this);
  const SaveOutcome outcome =
      vellora::SaveEditedRoute(context_.state, context_.store, route, context_.targets);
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
  if (context.targets.monitor_list.RowCount() == 0) {
    ShowMessageWindow(context.state, MessageKindNoRoutes());
    return;
  }
  context.state.EditorModifyMode = 1;
  RunEditor(context);
}

}  // namespace vellora
