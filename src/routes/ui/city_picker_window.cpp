#include "routes/ui/city_picker_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTabWidget>

#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_activation.h"
#include "routes/city_tables.h"

namespace vellora {
namespace {

constexpr int kLinksPerRow = 5;
constexpr int kPickerWidth = 304;
constexpr int kPickerHeight = 328;
constexpr int kLinkBoxHeight = 276;
constexpr int kMargin = 6;
constexpr int kCaptionHeight = kPickerHeight - kLinkBoxHeight - 24;

// Each page's close button and link box, in the order of the pages.
constexpr struct {
  const char16_t* close_button;
  const char16_t* link_box;
} kPageControls[] = {
    {u"图形按钮_自选城市关闭4", u"简单超文本框_热门"},
    {u"图形按钮_自选城市关闭3", u"简单超文本框_AG"},
    {u"图形按钮_自选城市关闭2", u"简单超文本框_HL"},
    {u"图形按钮_自选城市关闭1", u"简单超文本框_MT"},
    {u"图形按钮_自选城市关闭5", u"简单超文本框_WZ"},
};

// A 9 pt font at 96 dots per inch.
QFont LinkFont() { return UiFont(QStringLiteral("宋体"), 12); }

}  // namespace

CityLinkView::CityLinkView(QWidget* parent, QStringList cities, LinkHandler on_link)
    : QWidget(parent), cities_(std::move(cities)), on_link_(std::move(on_link)) {
  setObjectName(QStringLiteral("城市链接"));
  setFont(LinkFont());
  setMouseTracking(true);
  resize(sizeHint());
}

QSize CityLinkView::sizeHint() const {
  const int rows = (static_cast<int>(cities_.size()) + kLinksPerRow - 1) / kLinksPerRow;
  const int line = fontMetrics().height();
  // Each row of links is followed by an empty line, except the last.
  return {kPickerWidth - 20, kMargin * 2 + line * (rows * 2 - 1)};
}

QRect CityLinkView::LinkRect(int index) const {
  const int line = fontMetrics().height();
  const int column_width = (kPickerWidth - 20 - 2 * kMargin) / kLinksPerRow;
  const int row = index / kLinksPerRow;
  const int column = index % kLinksPerRow;
  const int width = fontMetrics().horizontalAdvance(cities_.value(index));
  return {kMargin + column * column_width, kMargin + row * 2 * line, width, line};
}

int CityLinkView::LinkAt(QPoint position) const {
  for (int i = 0; i < cities_.size(); ++i) {
    if (LinkRect(i).contains(position)) return i;
  }
  return -1;
}

void CityLinkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::blue);
  for (int i = 0; i < cities_.size(); ++i) {
    QFont font = this->font();
    font.setUnderline(i == hovered_);
    painter.setFont(font);
    painter.drawText(LinkRect(i), Qt::AlignLeft | Qt::AlignVCenter, cities_[i]);
  }
}

void CityLinkView::mouseMoveEvent(QMouseEvent* event) {
  const int link = LinkAt(event->position().toPoint());
  if (link != hovered_) {
    hovered_ = link;
    setCursor(link == -1 ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void CityLinkView::leaveEvent(QEvent* event) {
  hovered_ = -1;
  update();
  QWidget::leaveEvent(event);
}

void CityLinkView::mouseReleaseEvent(QMouseEvent* event) {
  const int link = LinkAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && link != -1 && on_link_) on_link_(cities_[link]);
}

CityPickerWindow::CityPickerWindow(QWidget* editor, RouteEditingState& state, CityBoxes boxes)
    : QWidget(editor), state_(state), boxes_(std::move(boxes)) {
  setObjectName(QStringLiteral("CityPickerWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  ApplyWindowChrome(this, {QSize(kPickerWidth, kPickerHeight), WindowMove::kFixed, true, false});
  // A Wayland compositor places a window of its own accord: only a popup stays where it is put,
  // relative to the editor, under the box it fills.
  if (OnWayland()) setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  state_.CityPickerOpen = 1;

  QTabWidget* tabs = nullptr;
  MakeControls(this, LinkFont(),
               {controls::Tabs(u"高级选择夹_自选城市", {0, 0, kPickerWidth, kPickerHeight})
                    .DocumentMode()
                    .Into(tabs)});
  const std::vector<CityPage>& pages = CityPickerPages();
  for (std::size_t i = 0; i < pages.size() && i < std::size(kPageControls); ++i) {
    // Every page has a table of its own: they repeat the caption's name.
    auto* surface = new QWidget();
    PictureButton* close = nullptr;
    QScrollArea* box = nullptr;
    MakeControls(
        surface, LinkFont(),
        {controls::PictureButton(kPageControls[i].close_button, {284, 2, 17, 17},
                                 ButtonGlyph::kClose, palette::kCloseButton)
             .Into(close),
         controls::Label(u"标签_城市说明", {6, 4, 270, 20}, ToQString(pages[i].caption))
             .Color(palette::kGrey),
         // Under the caption, to the bottom of the page below a tab strip of the usual height.
         controls::Widget<QScrollArea>(kPageControls[i].link_box,
                                       {0, kCaptionHeight, kPickerWidth, kLinkBoxHeight})
             .Into(box)});
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList cities;
    for (const Text& city : pages[i].cities) cities.append(ToQString(city));
    box->setWidget(
        new CityLinkView(box, std::move(cities), [this](const QString& city) { PickCity(city); }));
    tabs->addTab(surface, ToQString(pages[i].tab));
  }
}

CityPickerWindow::~CityPickerWindow() { state_.CityPickerOpen = 0; }

void CityPickerWindow::PickCity(const QString& event_text) {
  QLineEdit* box = nullptr;
  if (state_.CityPickerTarget == PickerTargetDeparture()) {
    box = boxes_.departure;
  } else if (state_.CityPickerTarget == PickerTargetArrival()) {
    box = boxes_.arrival;
  } else {
    return;  // no box to fill: the picker stays
  }
  if (box != nullptr) box->setText(event_text);
  close();
}

void OpenCityPicker(QWidget* editor, RouteEditingState& state, const CityBoxes& boxes,
                    const Text& target, const QWidget* box) {
  if (state.CityPickerOpen == 1) return;
  state.CityPickerTarget = target;
  auto* picker = new CityPickerWindow(editor, state, boxes);
  // Two pixels under the box and one to the right of its left edge; the box's place is counted
  // from the body picture, which begins 29 pixels below the editor's top.
  picker->move(editor->x() + box->x() + 1, editor->y() + box->y() + box->height() + 31);
  picker->show();
}

}  // namespace vellora
