/*
 * Turns a table of Control rows into widgets. The functions in `controls` build the rows;
 * MakeControls hands them to MakeRows, which walks them depth first. For each row, MakeRows
 * rejects a name already used under the root, asks MakeControl for the widget of the row's kind,
 * applies the row's shared flags, gives the widget to the row's handle, and then makes the row's
 * children on it. A kPage row needs a QTabWidget as its parent and becomes one of its tabs.
 * OnLeftPress installs a LeftPress filter that swallows left presses, so the window's surface drag
 * never sees them.
 */
#include "platform/qt/control_table.h"

#include <QDate>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <stdexcept>
#include <string>

namespace vellora {
namespace {

// Runs a handler on a left press on the control it watches, and keeps the press from going on
// to the window, which would take it for the start of a drag.
class LeftPress : public QObject {
 public:
  // The filter's parent is the control it watches, so the filter is deleted along with that
  // control.
  LeftPress(QWidget* control, std::function<void()> on_press)
      : QObject(control), on_press_(std::move(on_press)) {}

 protected:
  // Other events and other buttons pass on untouched. Returning true for a left press keeps it
  // from the control, and so from any parent that would start a drag.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    on_press_();
    return true;
  }

 private:
  std::function<void()> on_press_;
};

// Sets only the fields every kind shares; the rest keep Control's defaults, such as a number range
// of 0 to 99.
Control Row(ControlKind kind, QStringView name, QRect geometry, QStringView text = {}) {
  Control control;
  control.kind = kind;
  control.name = name.toString();
  control.geometry = geometry;
  control.text = text.toString();
  return control;
}

// One column per ListColumn, with the header item carrying each title and alignment. Rows are
// flat, with no root decoration; a click selects one whole row at a time, and cells cannot be
// edited in place.
QTreeWidget* MakeList(QWidget* parent, const Control& row, const QFont& font) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(row.name);
  tree->setGeometry(row.geometry);
  tree->setRootIsDecorated(false);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setFont(font);
  tree->setColumnCount(static_cast<int>(row.columns.size()));
  auto* header = new QTreeWidgetItem();
  for (std::size_t i = 0; i < row.columns.size(); ++i) {
    const int column = static_cast<int>(i);
    header->setText(column, QString::fromUtf16(row.columns[i].title));
    header->setTextAlignment(column, row.columns[i].alignment);
  }
  tree->setHeaderItem(header);
  // Widths come only from the table: the last column does not stretch to fill the list, and the
  // user cannot drag columns into another order.
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  for (std::size_t i = 0; i < row.columns.size(); ++i) {
    const int column = static_cast<int>(i);
    // A width of 0 both sizes and hides the column, so a column such as {u"id", 0, ...} holds cell
    // text without showing it.
    tree->setColumnWidth(column, row.columns[i].width);
    if (row.columns[i].width == 0) tree->setColumnHidden(column, true);
  }
  return tree;
}

// Names and places a control; with a font, gives it that too.
template <typename W>
W* Placed(W* widget, const Control& row, const std::optional<QFont>& font) {
  widget->setObjectName(row.name);
  widget->setGeometry(row.geometry);
  if (font) widget->setFont(*font);
  return widget;
}

QWidget* MakeControl(QWidget* parent, const Control& row, const QFont& table_font) {
  // A font the row gives wins over the table's. Only the cases below that pass `font` use it, so
  // pictures and hand areas get none.
  const QFont font = row.font.value_or(table_font);
  switch (row.kind) {
    case ControlKind::kPicture:
      // White at the top unless the row gives a colour; the bottom colour is taken from the row as
      // it stands.
      return new PictureBox(parent, row.name, row.geometry, row.color.value_or(Qt::white),
                            row.bottom);
    case ControlKind::kLabel: {
      QLabel* label = MakeTransparentLabel(parent, row.name, row.geometry, row.text,
                                           row.color.value_or(Qt::black), font, row.alignment);
      if (row.word_wrap) label->setWordWrap(true);
      return label;
    }
    case ControlKind::kHandArea: {
      // Takes no font and shows no text: it only marks an area that shows the hand pointer.
      QLabel* area = Placed(new QLabel(parent), row, std::nullopt);
      ShowHandCursor(area);
      return area;
    }
    case ControlKind::kPictureButton:
      return new PictureButton(parent, row.name, row.geometry, row.glyph,
                               row.color.value_or(palette::kButton));
    case ControlKind::kTextButton:
      return MakeTextButton(parent, row.name, row.text, row.geometry, font);
    case ControlKind::kArrowButton: {
      // NoFocus leaves keyboard focus with the control that had it when the arrow is clicked.
      QToolButton* button = Placed(new QToolButton(parent), row, std::nullopt);
      button->setArrowType(Qt::DownArrow);
      button->setFocusPolicy(Qt::NoFocus);
      ShowHandCursor(button);
      return button;
    }
    case ControlKind::kList:
      return MakeList(parent, row, font);
    case ControlKind::kEditBox: {
      QLineEdit* box = Placed(new QLineEdit(parent), row, font);
      // A row colour changes only the text colour in the box's palette. The placeholder and the
      // text are set only when they are non-empty.
      if (row.color) {
        QPalette colors = box->palette();
        colors.setColor(QPalette::Text, *row.color);
        box->setPalette(colors);
      }
      if (!row.placeholder.isEmpty()) box->setPlaceholderText(row.placeholder);
      if (!row.text.isEmpty()) box->setText(row.text);
      return box;
    }
    case ControlKind::kCheckBox:
      return Placed(new QCheckBox(row.text, parent), row, font);
    case ControlKind::kRadioButton:
      return Placed(new QRadioButton(row.text, parent), row, font);
    case ControlKind::kNumberBox: {
      QSpinBox* box = Placed(new QSpinBox(parent), row, font);
      // Rows from controls::NumberBox carry their own limits; any other kNumberBox row has
      // Control's default range of 0 to 99.
      box->setRange(row.minimum, row.maximum);
      return box;
    }
    case ControlKind::kTimeBox:
      return MakeTimeOfDayBox(parent, row.name, row.geometry, font);
    case ControlKind::kDateTimeBox: {
      QDateTimeEdit* box = Placed(new QDateTimeEdit(parent), row, font);
      box->setCalendarPopup(true);
      box->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      // A stored date of any year shows as it is, not as Qt's earliest date.
      box->setMinimumDate(QDate(100, 1, 1));
      return box;
    }
    case ControlKind::kDropDown: {
      QComboBox* list = Placed(new QComboBox(parent), row, font);
      list->addItems(row.items);
      // With at least one item, the first shows as chosen.
      list->setCurrentIndex(0);
      return list;
    }
    case ControlKind::kTabs: {
      QTabWidget* tabs = Placed(new QTabWidget(parent), row, font);
      if (row.document_mode) tabs->setDocumentMode(true);
      return tabs;
    }
    case ControlKind::kPage: {
      // Pages take no geometry, because the tabs lay them out. `parent` is the control of the
      // enclosing row, so a Page row must be among the Holding children of a Tabs row; anywhere
      // else it throws std::logic_error.
      auto* tabs = qobject_cast<QTabWidget*>(parent);
      if (tabs == nullptr) {
        throw std::logic_error("page " + row.name.toStdString() + " lies outside any tabs");
      }
      // Made without a parent: addTab makes the tabs its owner and labels the tab with the row's
      // text.
      auto* page = new QWidget();
      page->setObjectName(row.name);
      tabs->addTab(page, row.text);
      return page;
    }
    case ControlKind::kWidget:
      // A font is set only when the row gives one; otherwise the widget keeps its own.
      return Placed(row.make(parent), row, row.font);
  }
  // Reached only with a ControlKind value outside those listed above.
  return nullptr;
}

// `root` stays fixed for the name check while `parent` descends. Each row's children are made on
// its control before the next sibling, so rows A holding B, then C, are made in the order A, B, C.
void MakeRows(QWidget* root, QWidget* parent, const QFont& font, std::span<const Control> rows) {
  for (const Control& row : rows) {
    // findChild searches the whole tree under `root`, so a name held by any earlier control
    // throws, even one made outside this table. Rows with empty names skip the check, so any
    // number of them may be made.
    if (!row.name.isEmpty() && root->findChild<QObject*>(row.name) != nullptr) {
      throw std::logic_error("two controls named " + row.name.toStdString());
    }
    QWidget* made = MakeControl(parent, row, font);
    // The flags are applied before `keep`, so a handle receives its control already hidden or
    // disabled as its row asks.
    if (!row.tool_tip.isEmpty()) made->setToolTip(row.tool_tip);
    if (row.hidden) made->hide();
    if (row.disabled) made->setEnabled(false);
    // `keep` writes the pointer that the row's Into named; a row without Into fills no handle.
    if (row.keep) row.keep(made);
    MakeRows(root, made, font, row.children);
  }
}

}  // namespace

namespace controls {

// `top` goes into the shared optional colour field that MakeControl reads for pictures.
ControlRow<PictureBox> Picture(QStringView name, QRect geometry, QColor top, QColor bottom) {
  Control control = Row(ControlKind::kPicture, name, geometry);
  control.color = top;
  control.bottom = bottom;
  return ControlRow<PictureBox>(std::move(control));
}

ControlRow<QLabel> Label(QStringView name, QRect geometry, QStringView text) {
  return ControlRow<QLabel>(Row(ControlKind::kLabel, name, geometry, text));
}

ControlRow<QLabel> HandArea(QStringView name, QRect geometry) {
  return ControlRow<QLabel>(Row(ControlKind::kHandArea, name, geometry));
}

ControlRow<vellora::PictureButton> PictureButton(QStringView name, QRect geometry,
                                                 ButtonGlyph glyph, QColor base) {
  // `base` travels as the row's colour, so palette::kButton in MakeControl serves only
  // kPictureButton rows that carry no colour.
  Control control = Row(ControlKind::kPictureButton, name, geometry);
  control.glyph = glyph;
  control.color = base;
  return ControlRow<vellora::PictureButton>(std::move(control));
}

ControlRow<QPushButton> TextButton(QStringView name, QRect geometry, QStringView text) {
  return ControlRow<QPushButton>(Row(ControlKind::kTextButton, name, geometry, text));
}

ControlRow<QToolButton> ArrowButton(QStringView name, QRect geometry) {
  return ControlRow<QToolButton>(Row(ControlKind::kArrowButton, name, geometry));
}

ControlRow<QTreeWidget> List(QStringView name, QRect geometry,
                             std::span<const ListColumn> columns) {
  Control control = Row(ControlKind::kList, name, geometry);
  // The span only refers to the columns and does not copy them, so the columns must still exist
  // when MakeControls runs.
  control.columns = columns;
  return ControlRow<QTreeWidget>(std::move(control));
}

ControlRow<QLineEdit> EditBox(QStringView name, QRect geometry, QStringView text) {
  return ControlRow<QLineEdit>(Row(ControlKind::kEditBox, name, geometry, text));
}

ControlRow<QCheckBox> CheckBox(QStringView name, QRect geometry, QStringView text) {
  return ControlRow<QCheckBox>(Row(ControlKind::kCheckBox, name, geometry, text));
}

ControlRow<QRadioButton> RadioButton(QStringView name, QRect geometry, QStringView text) {
  return ControlRow<QRadioButton>(Row(ControlKind::kRadioButton, name, geometry, text));
}

// These limits replace Control's defaults of 0 and 99.
ControlRow<QSpinBox> NumberBox(QStringView name, QRect geometry, int minimum, int maximum) {
  Control control = Row(ControlKind::kNumberBox, name, geometry);
  control.minimum = minimum;
  control.maximum = maximum;
  return ControlRow<QSpinBox>(std::move(control));
}

ControlRow<QTimeEdit> TimeBox(QStringView name, QRect geometry) {
  return ControlRow<QTimeEdit>(Row(ControlKind::kTimeBox, name, geometry));
}

ControlRow<QDateTimeEdit> DateTimeBox(QStringView name, QRect geometry) {
  return ControlRow<QDateTimeEdit>(Row(ControlKind::kDateTimeBox, name, geometry));
}

ControlRow<QComboBox> DropDown(QStringView name, QRect geometry, const QStringList& items) {
  Control control = Row(ControlKind::kDropDown, name, geometry);
  control.items = items;
  return ControlRow<QComboBox>(std::move(control));
}

ControlRow<QTabWidget> Tabs(QStringView name, QRect geometry) {
  return ControlRow<QTabWidget>(Row(ControlKind::kTabs, name, geometry));
}

// A page has no geometry of its own; `tab` becomes the row's text, which MakeControl uses as the
// tab's label.
ControlRow<QWidget> Page(QStringView name, QStringView tab) {
  return ControlRow<QWidget>(Row(ControlKind::kPage, name, QRect(), tab));
}

}  // namespace controls

// The list's rows live until the end of the full call, so the span over them stays valid while
// every row is made.
void MakeControls(QWidget* root, const QFont& font, std::initializer_list<Control> rows) {
  MakeRows(root, root, font, std::span<const Control>(rows.begin(), rows.size()));
}

void MakeControls(QWidget* root, const QFont& font, std::span<const Control> rows) {
  MakeRows(root, root, font, rows);
}

// Each call adds another filter, and Qt runs the most recently installed filter first. That filter
// consumes the press, so only the newest handler runs.
void OnLeftPress(QWidget* control, std::function<void()> on_press) {
  ShowHandCursor(control);
  control->installEventFilter(new LeftPress(control, std::move(on_press)));
}

}  // namespace vellora
