#include "routes/ui/city_picker_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTabWidget>

#include "platform/qt/chrome.h"
#include "platform/qt/qt_text.h"

namespace vellora {
namespace {

constexpr int kLinksPerRow = 5;
constexpr int kPickerWidth = 304;
constexpr int kPickerHeight = 328;
constexpr int kLinkBoxHeight = 276;
constexpr int kMargin = 6;
constexpr int kCaptionHeight = kPickerHeight - kLinkBoxHeight - 24;

QStringList Cities(const char* utf8) { return QString::fromUtf8(utf8).split(QLatin1Char(',')); }

// A 9 pt font at 96 dots per inch.
QFont LinkFont() { return UiFont(QStringLiteral("宋体"), 12); }

}  // namespace

const std::vector<CityPage>& CityPickerPages() {
  static const std::vector<CityPage> pages = {
      {QStringLiteral("热门"), QStringLiteral("热门城市(可直接输入城市或点击选择)"),
       QStringLiteral("图形按钮_自选城市关闭4"), QStringLiteral("简单超文本框_热门"),
       Cities("北京,上海,广州,深圳,成都,重庆,厦门,昆明,杭州,西安,海口,哈尔滨,长沙,武汉,大连,"
              "南京,沈阳,青岛,三亚,郑州,天津,长春,南宁,济南,贵阳,福州,温州,太原,桂林,宁波")},
      {QStringLiteral("A-G"), QStringLiteral("拼音A-G城市(可直接输入城市或点击选择)"),
       QStringLiteral("图形按钮_自选城市关闭3"), QStringLiteral("简单超文本框_AG"),
       Cities("安庆,阿勒泰,安康,鞍山,安顺,安阳,阿克苏,包头,蚌埠,北海,北京,百色,保山,博乐,长治,"
              "长春,长海,常州,昌都,朝阳,潮州,常德,长白山,成都,重庆,长沙,赤峰,大同,大连,达县,"
              "大足,东营,大庆,丹东,大理,敦煌,鄂尔多斯,恩施,二连浩特,佛山,福州,阜阳,富蕴,贵阳,"
              "桂林,广州,广元,赣州,格尔木,广汉,固原")},
      {QStringLiteral("H-L"), QStringLiteral("拼音H-L城市(可直接输入城市或点击选择)"),
       QStringLiteral("图形按钮_自选城市关闭2"), QStringLiteral("简单超文本框_HL"),
       Cities("呼和浩特,哈密,黑河,海拉尔,哈尔滨,海口,衡阳,黄山,杭州,邯郸,合肥,黄龙,汉中,和田,"
              "惠州,吉安,吉林,酒泉,鸡西,晋江,锦州,景德镇,嘉峪关,井冈山,济宁,九江,佳木斯,济南,"
              "喀什,昆明,康定,克拉玛依,库尔勒,喀纳斯,库车,兰州,洛阳,丽江,梁平,荔波,庐山,林芝,"
              "柳州,泸州,连云港,黎平,连城,拉萨,临沧,临沂")},
      {QStringLiteral("M-T"), QStringLiteral("拼音M-T城市(可直接输入城市或点击选择)"),
       QStringLiteral("图形按钮_自选城市关闭1"), QStringLiteral("简单超文本框_MT"),
       Cities("牡丹江,芒市,满洲里,绵阳,梅县,漠河,南京,南充,南宁,南阳,南通,那拉提,南昌,宁波,"
              "攀枝花,衡州, 秦皇岛,庆阳,且末,齐齐哈尔,青岛,汕头,深圳,石家庄,三亚,沈阳,上海,"
              "思茅,鄯善,韶关,沙市,苏州,唐山,鄯善,韶关,塔城,腾冲,台州,天水,天津,通辽,太原,"
              "吐鲁番")},
      {QStringLiteral("W-Z"), QStringLiteral("拼音W-Z城市(可直接输入城市或点击选择)"),
       QStringLiteral("图形按钮_自选城市关闭5"), QStringLiteral("简单超文本框_WZ"),
       Cities("威海,武汉,梧州,文山,无锡,潍坊,武夷山,乌兰浩特,温州,乌鲁木齐,芜湖,万州,乌海,兴义,"
              "西昌,厦门,香格里拉,西安,襄樊,西宁,锡林浩特,西双版纳,徐州,兴城,兴宁,邢台,义乌,"
              "永州,榆林,延安,运城,烟台,银川,宜昌,宜宾,盐城,延吉,玉树,伊宁,伊春,珠海,昭通,"
              "张家界,舟山,郑州,中卫,芷江,湛江,中甸,遵义")},
  };
  return pages;
}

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
    : QWidget(editor, Qt::Window | Qt::FramelessWindowHint | Qt::Tool),
      state_(state),
      boxes_(std::move(boxes)) {
  setObjectName(QStringLiteral("CityPickerWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(kPickerWidth, kPickerHeight);
  state_.CityPickerOpen = 1;

  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("高级选择夹_自选城市"));
  tabs->setGeometry(0, 0, kPickerWidth, kPickerHeight);
  tabs->setDocumentMode(true);
  tabs->setFont(LinkFont());
  for (const CityPage& page : CityPickerPages()) {
    auto* surface = new QWidget();
    auto* close = new PictureButton(surface, page.close_button, QRect(kPickerWidth - 21, 4, 17, 17),
                                    ButtonGlyph::kClose, QColor(0xD9, 0x4A, 0x3A));
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    MakeTransparentLabel(surface, QStringLiteral("标签_城市说明"), QRect(6, 4, 270, 20),
                         page.caption, palette::kGrey, LinkFont());
    auto* box = new QScrollArea(surface);
    box->setObjectName(page.link_box);
    // Under the caption, to the bottom of the page below a tab strip of the usual height.
    box->setGeometry(0, kCaptionHeight, kPickerWidth, kLinkBoxHeight);
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setWidget(
        new CityLinkView(box, page.cities, [this](const QString& city) { PickCity(city); }));
    tabs->addTab(surface, page.tab);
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
