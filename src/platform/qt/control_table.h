#pragma once

// A window's controls as a table. Each row says what a control is, its object name (the
// program's name for it, which the tests find it by), where it lies and what it says; the
// window's code gets the controls it works with through typed handles that the rows fill, and
// never looks one up by its name.
//
//   QLabel* status = nullptr;
//   QPushButton* save = nullptr;
//   MakeControls(body, UiFont(QStringLiteral("宋体"), 12),
//                {controls::Label(u"透明标签_状态", {10, 250, 340, 34}).Wrap().Into(status),
//                 controls::TextButton(u"按钮_保存", {180, 288, 80, 26}, u"保存").Into(save)});

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/qt/chrome.h"

namespace vellora {

// A column of a list: its title, its width (0 hides it) and how its title and cells align.
struct ListColumn {
  const char16_t* title;
  int width;
  Qt::Alignment alignment;
};

enum class ControlKind {
  kPicture,        // a PictureBox, from `color` at the top to `bottom`
  kLabel,          // a transparent label, its text in `color`
  kHandArea,       // an empty label that shows the hand pointer
  kPictureButton,  // a PictureButton: `glyph` on `color`
  kTextButton,     // a push button with its text that Enter never presses
  kArrowButton,    // a small button with a down arrow and the hand pointer that takes no focus
  kList,           // a list of whole rows under `columns`
  kEditBox,        // one line of text, in `color` when a row gives one
  kCheckBox,
  kRadioButton,
  kNumberBox,    // whole numbers from `minimum` to `maximum`
  kTimeBox,      // a time of day, HH:mm
  kDateTimeBox,  // a date and a time of day, with a calendar
  kDropDown,     // one of `items`, none typed
  kTabs,         // pages under tabs
  kPage,         // a page of the tabs it lies in; its tab says `text`
  kWidget,       // any other widget, made by `make`
};

// One row of a table. The functions below make rows; a row's own functions add what only some
// controls have.
struct Control {
  ControlKind kind = ControlKind::kLabel;
  QString name;
  QRect geometry;
  QString text;
  std::optional<QColor> color;
  QColor bottom;
  std::optional<QFont> font;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  ButtonGlyph glyph = ButtonGlyph::kTick;
  bool word_wrap = false;
  bool document_mode = false;
  bool hidden = false;
  bool disabled = false;
  QString tool_tip;
  QString placeholder;
  int minimum = 0;
  int maximum = 99;
  QStringList items;
  std::span<const ListColumn> columns;
  std::function<QWidget*(QWidget* parent)> make;
  // Hands the control, once made, to the handle its row names.
  std::function<void(QWidget* made)> keep;
  // The controls that lie on this one, made right after it.
  std::vector<Control> children;
};

// A row whose control is a `W`: its handle is a `W*` (or a pointer to a base of `W`).
template <typename W>
class ControlRow : public Control {
 public:
  explicit ControlRow(Control control) : Control(std::move(control)) {}

  // The handle is filled when the table is made; it must outlive that.
  template <typename H>
  ControlRow& Into(H*& handle) {
    static_assert(std::derived_from<W, H>, "a handle points to its row's control or a base of it");
    keep = [&handle](QWidget* made) { handle = static_cast<W*>(made); };
    return *this;
  }
  ControlRow& Holding(std::initializer_list<Control> rows) {
    children.assign(rows.begin(), rows.end());
    return *this;
  }
  ControlRow& Color(QColor value) {
    color = value;
    return *this;
  }
  ControlRow& Font(const QFont& value) {
    font = value;
    return *this;
  }
  ControlRow& Align(Qt::Alignment value) {
    alignment = value;
    return *this;
  }
  ControlRow& Wrap() {
    word_wrap = true;
    return *this;
  }
  ControlRow& Placeholder(QStringView value) {
    placeholder = value.toString();
    return *this;
  }
  ControlRow& ToolTip(QStringView value) {
    tool_tip = value.toString();
    return *this;
  }
  ControlRow& Hidden() {
    hidden = true;
    return *this;
  }
  ControlRow& Disabled() {
    disabled = true;
    return *this;
  }
  ControlRow& DocumentMode() {
    document_mode = true;
    return *this;
  }
};

// The rows, one function a kind. Named by kind, they live apart from the classes of the same name.
namespace controls {

ControlRow<PictureBox> Picture(QStringView name, QRect geometry, QColor top, QColor bottom);
ControlRow<QLabel> Label(QStringView name, QRect geometry, QStringView text = {});
ControlRow<QLabel> HandArea(QStringView name, QRect geometry);
ControlRow<vellora::PictureButton> PictureButton(QStringView name, QRect geometry,
                                                 ButtonGlyph glyph, QColor base);
ControlRow<QPushButton> TextButton(QStringView name, QRect geometry, QStringView text);
ControlRow<QToolButton> ArrowButton(QStringView name, QRect geometry);
ControlRow<QTreeWidget> List(QStringView name, QRect geometry, std::span<const ListColumn> columns);
ControlRow<QLineEdit> EditBox(QStringView name, QRect geometry, QStringView text = {});
ControlRow<QCheckBox> CheckBox(QStringView name, QRect geometry, QStringView text);
ControlRow<QRadioButton> RadioButton(QStringView name, QRect geometry, QStringView text);
ControlRow<QSpinBox> NumberBox(QStringView name, QRect geometry, int minimum, int maximum);
ControlRow<QTimeEdit> TimeBox(QStringView name, QRect geometry);
ControlRow<QDateTimeEdit> DateTimeBox(QStringView name, QRect geometry);
ControlRow<QComboBox> DropDown(QStringView name, QRect geometry, const QStringList& items);
ControlRow<QTabWidget> Tabs(QStringView name, QRect geometry);
ControlRow<QWidget> Page(QStringView name, QStringView tab);
// `make` makes the widget on the parent it is given (without one, `new W(parent)`); the table
// names and places it.
template <typename W>
ControlRow<W> Widget(QStringView name, QRect geometry, std::function<W*(QWidget* parent)> make) {
  Control control;
  control.kind = ControlKind::kWidget;
  control.name = name.toString();
  control.geometry = geometry;
  control.make = [make = std::move(make)](QWidget* parent) -> QWidget* { return make(parent); };
  return ControlRow<W>(std::move(control));
}
template <typename W>
ControlRow<W> Widget(QStringView name, QRect geometry) {
  return Widget<W>(name, geometry, [](QWidget* parent) { return new W(parent); });
}

}  // namespace controls

// Makes the rows on `root` in order, each row's children on its control right after it: a
// control lies over those made before it and follows them in the tab order. Controls that show
// text take `font` unless their row gives one; pictures, pages and other widgets have only the
// font their row gives. A name that a control under `root` already has is a fault of the table
// (a test would find the other control by it): it throws std::logic_error. Rows without a name
// are not checked.
void MakeControls(QWidget* root, const QFont& font, std::initializer_list<Control> rows);
void MakeControls(QWidget* root, const QFont& font, std::span<const Control> rows);

// A control that acts on a left press, as a link does: it shows the hand pointer, and the
// press runs `on_press` and goes no further.
void OnLeftPress(QWidget* control, std::function<void()> on_press);

}  // namespace vellora
