#pragma once

// What every Vellora window looks like: no system frame, a title strip of its own, pictures
// painted here (gradients and simple shapes, no text), and the ways a window can be moved.

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QWidget>

namespace vellora {

enum class WindowMove {
  kDragBySurface,  // a left press on the window or its pictures moves it
  kFixed,          // it stays where it was placed
};

struct WindowChrome {
  QSize size;
  WindowMove move = WindowMove::kDragBySurface;
  bool always_on_top = false;
  bool in_task_bar = true;
};

// Frameless, centred on the screen, sized, on top and in the task bar as asked. A draggable
// window moves on a press on its surface, which includes its pictures and labels: they leave
// presses to their parents. Buttons and lists keep theirs.
void ApplyWindowChrome(QWidget* window, const WindowChrome& chrome);

// The window a new dialog belongs to: the modal window in front (the route editor under its
// message), else the program's main window (named "MainWindow"), else none. A dialog with an
// owner stays above it and is placed over it by the window system (Wayland's compositor places
// every window itself), and a click on the owner cannot bury it.
QWidget* DialogOwner();

// The hand pointer while the mouse is over the widget.
void ShowHandCursor(QWidget* widget);

// A font by its Windows name, falling back to an installed CJK font so Chinese renders.
QFont UiFont(const QString& family, int pixel_size);

// A picture box: a vertical gradient with a hairline at the bottom.
class PictureBox : public QWidget {
 public:
  PictureBox(QWidget* parent, const QString& name, QRect geometry, QColor top, QColor bottom);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor top_;
  QColor bottom_;
};

// A label with no background of its own.
QLabel* MakeTransparentLabel(QWidget* parent, const QString& name, QRect geometry,
                             const QString& text, QColor color, const QFont& font,
                             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// A push button with its text that Enter never presses: in the windows' edit boxes and tables
// Enter ends the edit and must not also save or send.
QPushButton* MakeTextButton(QWidget* parent, const QString& name, const QString& text,
                            QRect geometry, const QFont& font);

// A box for a time of day, hours and minutes (HH:mm).
QTimeEdit* MakeTimeOfDayBox(QWidget* parent, const QString& name, QRect geometry,
                            const QFont& font);

// The pictures every small window is made of: a title strip 31 pixels high (图片框1) with its
// caption, and the body picture (图片框2) that the window's controls lie on.
struct WindowPictures {
  PictureBox* strip;
  QLabel* caption;
  PictureBox* body;
};
WindowPictures AddWindowPictures(QWidget* window, const QString& caption_name,
                                 QRect caption_geometry, const QString& caption, QRect body);

// A small window of the program's own (a dialog that is not modal and deletes itself when it
// closes), named and titled `name`, `size` large: its pictures, the caption strip saying the
// name, and a close button "图形按钮_<name>_关闭窗口" that rejects it. Returns the body picture
// its controls go on.
PictureBox* MakeToolWindow(QDialog* window, const QString& name, QSize size);

// What a picture button draws on its face.
enum class ButtonGlyph {
  kMinimise,
  kClose,
  kPlus,
  kPencil,
  kMinus,
  kTick,
  kCross,
  kQuestion,
  kInformation,
};

// A picture button with normal, hover and pressed pictures.
class PictureButton : public QAbstractButton {
 public:
  PictureButton(QWidget* parent, const QString& name, QRect geometry, ButtonGlyph glyph,
                QColor base);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ButtonGlyph glyph_;
  QColor base_;
  bool hovered_ = false;
};

// Colours shared by the windows' pictures.
namespace palette {
inline const QColor kStripTop{0x2B, 0x7B, 0xD8};
inline const QColor kStripBottom{0x12, 0x58, 0xB0};
inline const QColor kBodyTop{0xF4, 0xF8, 0xFD};
inline const QColor kBodyBottom{0xDD, 0xE8, 0xF5};
inline const QColor kButton{0x3C, 0x8D, 0xE0};
inline const QColor kCloseButton{0xD9, 0x4A, 0x3A};
inline const QColor kGrey{128, 128, 128};
inline const QColor kLightBlue{0xBF, 0xE3, 0xFF};
}  // namespace palette

}  // namespace vellora
