/*
 * Builds frameless, fixed-size windows and the hand-painted parts they are made of.
 * ApplyWindowChrome sets the window's flags and size, centres it on the primary screen's free area
 * and can install a DragMover so the window is moved by dragging its surface. AddWindowPictures
 * lays a gradient caption strip with a label over a gradient body, and MakeToolWindow combines
 * both into a non-modal dialog whose painted close button rejects it, returning the body for the
 * caller's content. Every maker here creates its widget with the given parent, so Qt's parent
 * deletes it.
 */
#include "platform/qt/chrome.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace vellora {
namespace {

// Moves a window while the left button is held on it or on one of its handles. The window
// manager's own move is asked first; where there is none (a bare X server) the window moves
// itself.
class DragMover : public QObject {
 public:
  // Parented to the window, so the filter is deleted along with it.
  explicit DragMover(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Only presses on the watched window itself start a move; any other object's press is
        // passed on.
        if (watched != window_) return false;
        QWindow* handle = window_->windowHandle();
        // When the platform takes the move over, the press is consumed and no state is set here,
        // so the later move and release events are not handled by this filter.
        if (handle != nullptr && handle->startSystemMove()) return true;
        dragging_ = true;
        // The cursor's distance from the frame's corner, kept for the whole drag: a frame at (100,
        // 200) pressed at (130, 210) gives (30, 10), so a cursor at (400, 300) later puts the
        // frame at (370, 290).
        grab_offset_ = mouse->globalPosition().toPoint() - window_->frameGeometry().topLeft();
        return true;
      }
      case QEvent::MouseMove:
        if (dragging_) {
          auto* mouse = static_cast<QMouseEvent*>(event);
          window_->move(mouse->globalPosition().toPoint() - grab_offset_);
          return true;
        }
        return false;
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          dragging_ = false;
          return true;
        }
        return false;
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
  bool dragging_ = false;
  QPoint grab_offset_;
};

}  // namespace

// The flags are set whole rather than added to, so flags the window had before are dropped; Tool
// keeps it out of the task bar.
void ApplyWindowChrome(QWidget* window, const WindowChrome& chrome) {
  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
  if (chrome.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!chrome.in_task_bar) flags |= Qt::Tool;
  window->setWindowFlags(flags);
  window->setFixedSize(chrome.size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres on the area left free by panels: a free area centred at (960, 520) and a 400 by 300
    // window give (760, 370). With no primary screen the window stays where it is.
    window->move(area.center() - QPoint(chrome.size.width() / 2, chrome.size.height() / 2));
  }
  // Installed on the window only, so presses that a child widget takes never reach the mover.
  if (chrome.move == WindowMove::kDragBySurface) window->installEventFilter(new DragMover(window));
}

// The parent for a dialog: the active modal widget first, then a top-level widget whose object
// name is "MainWindow", else null.
QWidget* DialogOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QStringLiteral("MainWindow")) return window;
  }
  return nullptr;
}

void ShowHandCursor(QWidget* widget) { widget->setCursor(Qt::PointingHandCursor); }

QFont UiFont(const QString& family, int pixel_size) {
  QFont font;
  // The families are tried in this order, so characters that the requested family lacks still come
  // from one of the later ones.
  font.setFamilies({family, QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")});
  font.setPixelSize(pixel_size);
  return font;
}

PictureBox::PictureBox(QWidget* parent, const QString& name, QRect geometry, QColor top,
                       QColor bottom)
    : QWidget(parent), top_(top), bottom_(bottom) {
  setObjectName(name);
  setGeometry(geometry);
}

// A vertical gradient from top_ to bottom_, closed by a one-pixel line in a darker bottom_ along
// the bottom edge.
void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, top_);
  gradient.setColorAt(1, bottom_);
  painter.fillRect(rect(), gradient);
  painter.setPen(bottom_.darker(115));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

QLabel* MakeTransparentLabel(QWidget* parent, const QString& name, QRect geometry,
                             const QString& text, QColor color, const QFont& font,
                             Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  // Plain before the text comes: a text that merely looks like markup would otherwise be laid
  // out as rich text on the spot, loading the fonts before the window is even shown.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setFont(font);
  label->setAlignment(alignment);
  QPalette colors = label->palette();
  colors.setColor(QPalette::WindowText, color);
  label->setPalette(colors);
  label->setAutoFillBackground(false);
  return label;
}

QPushButton* MakeTextButton(QWidget* parent, const QString& name, const QString& text,
                            QRect geometry, const QFont& font) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setFont(font);
  // Neither default nor auto-default, so pressing Enter in a dialog does not click this button.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QTimeEdit* MakeTimeOfDayBox(QWidget* parent, const QString& name, QRect geometry,
                            const QFont& font) {
  auto* box = new QTimeEdit(parent);
  box->setObjectName(name);
  box->setGeometry(geometry);
  box->setDisplayFormat(QStringLiteral("HH:mm"));
  box->setFont(font);
  return box;
}

WindowPictures AddWindowPictures(QWidget* window, const QString& caption_name,
                                 QRect caption_geometry, const QString& caption, QRect body) {
  // The strip is 31 pixels high across the whole window; the label is the strip's child, so
  // caption_geometry is relative to the strip, while body is relative to the window.
  auto* strip = new PictureBox(window, QStringLiteral("图片框1"), QRect(0, 0, window->width(), 31),
                               palette::kStripTop, palette::kStripBottom);
  QLabel* label = MakeTransparentLabel(strip, caption_name, caption_geometry, caption, Qt::white,
                                       UiFont(QStringLiteral("幼圆"), 12));
  return {strip, label,
          new PictureBox(window, QStringLiteral("图片框2"), body, palette::kBodyTop,
                         palette::kBodyBottom)};
}

PictureBox* MakeToolWindow(QDialog* window, const QString& name, QSize size) {
  constexpr int kStripHeight = 29;
  window->setObjectName(name);
  window->setWindowTitle(name);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setModal(false);
  // The window is moved by dragging its surface.
  ApplyWindowChrome(window, {size, WindowMove::kDragBySurface, false, true});
  const WindowPictures pictures =
      AddWindowPictures(window, QStringLiteral("透明标签_") + name, QRect(12, 4, 120, 24), name,
                        QRect(0, kStripHeight, size.width(), size.height() - kStripHeight));
  // Placed 25 pixels in from the right edge: a 300-pixel-wide window puts its 17 by 17 close
  // button at x = 275, 7 pixels down the strip.
  auto* close = new PictureButton(
      pictures.strip, QStringLiteral("图形按钮_") + name + QStringLiteral("_关闭窗口"),
      QRect(size.width() - 25, 7, 17, 17), ButtonGlyph::kClose, palette::kCloseButton);
  QObject::connect(close, &QAbstractButton::clicked, window, &QDialog::reject);
  return pictures.body;
}

PictureButton::PictureButton(QWidget* parent, const QString& name, QRect geometry,
                             ButtonGlyph glyph, QColor base)
    : QAbstractButton(parent), glyph_(glyph), base_(base) {
  setObjectName(name);
  setGeometry(geometry);
  // Without focus, clicking it leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

// The hover flag and a repaint give the lighter face while the pointer is over the button.
void PictureButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// A pressed button is drawn darker even while hovered, since the press is checked first.
void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor face = base_;
  if (isDown()) {
    face = base_.darker(125);
  } else if (hovered_) {
    face = base_.lighter(120);
  }
  // Insetting by half a pixel puts the one-pixel border on pixel centres, so antialiasing does not
  // blur it across two pixels.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, face.lighter(125));
  gradient.setColorAt(1, face);
  painter.setPen(face.darker(140));
  painter.setBrush(gradient);
  painter.drawRoundedRect(box, 3, 3);

  // Glyphs scale with the smaller side: a 17 by 17 button gives side 8.5, h 4.25 and a pen width
  // of max(1.5, 1.7) = 1.7.
  const qreal side = std::min(width(), height()) * 0.5;
  const QPointF c = box.center();
  QPen pen(Qt::white, std::max<qreal>(1.5, side / 5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal h = side / 2;
  switch (glyph_) {
    case ButtonGlyph::kMinimise:
      painter.drawLine(QPointF(c.x() - h, c.y() + h / 2), QPointF(c.x() + h, c.y() + h / 2));
      break;
    case ButtonGlyph::kClose:
    case ButtonGlyph::kCross:
      painter.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
      painter.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
      break;
    case ButtonGlyph::kPlus:
      painter.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
      painter.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
      break;
    case ButtonGlyph::kMinus:
      painter.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
      break;
    case ButtonGlyph::kPencil:
      painter.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
      painter.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() - h / 2, c.y() + h));
      break;
    case ButtonGlyph::kTick: {
      QPainterPath path;
      path.moveTo(c.x() - h, c.y());
      path.lineTo(c.x() - h / 4, c.y() + h * 0.7);
      path.lineTo(c.x() + h, c.y() - h * 0.7);
      painter.drawPath(path);
      break;
    }
    case ButtonGlyph::kQuestion: {
      // A hook from the upper left round to the right and down into a stem, and a dot below.
      const QRectF hook(c.x() - h * 0.6, c.y() - h * 1.05, h * 1.2, h * 1.1);
      QPainterPath path;
      // Qt's angles run counterclockwise from three o'clock, so the arc starts at the upper left
      // at 160 degrees and sweeps 250 degrees clockwise to the bottom of the hook, at -90, where
      // the stem goes straight down.
      path.arcMoveTo(hook, 160);
      path.arcTo(hook, 160, -250);
      path.lineTo(c.x(), c.y() + h * 0.35);
      painter.drawPath(path);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      // The dot's radius is 0.6 of the pen width, so it matches the stroke at every button size.
      painter.drawEllipse(QPointF(c.x(), c.y() + h * 0.9), pen.widthF() * 0.6, pen.widthF() * 0.6);
      break;
    }
    case ButtonGlyph::kInformation: {
      // A dot above a stem.
      painter.drawLine(QPointF(c.x(), c.y() - h * 0.2), QPointF(c.x(), c.y() + h));
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawEllipse(QPointF(c.x(), c.y() - h * 0.75), pen.widthF() * 0.6, pen.widthF() * 0.6);
      break;
    }
  }
}

}  // namespace vellora
