#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "routes/route_editing.h"

namespace vellora {

// A list of city links, five to a row with an empty line between rows, in blue, underlined
// under the pointer. A click reports the link's event text.
class CityLinkView : public QWidget {
 public:
  using LinkHandler = std::function<void(const QString& event_text)>;
  CityLinkView(QWidget* parent, QStringList cities, LinkHandler on_link);
  // Where link `index` is drawn, for tests and the hover.
  QRect LinkRect(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int LinkAt(QPoint position) const;
  QStringList cities_;
  LinkHandler on_link_;
  int hovered_ = -1;
};

// The editor's two city boxes, which a pick fills.
struct CityBoxes {
  QPointer<QLineEdit> departure;  // 编辑框_出发城市
  QPointer<QLineEdit> arrival;    // 编辑框_到达城市
};

// A small window of city links over the route editor, without a modal loop: on top, out of the
// task bar and fixed where it was placed. CityPickerOpen is 1 from its creation to its
// destruction.
class CityPickerWindow : public QWidget {
 public:
  CityPickerWindow(QWidget* editor, RouteEditingState& state, CityBoxes boxes);
  ~CityPickerWindow() override;

  // Puts the city into the box CityPickerTarget names and closes the picker.
  void PickCity(const QString& event_text);

 private:
  RouteEditingState& state_;
  CityBoxes boxes_;
};

// Opens the picker under `box` for `target` (PickerTargetDeparture or PickerTargetArrival),
// unless one is already open. `box` lies on the editor's body picture, 29 pixels below its top.
void OpenCityPicker(QWidget* editor, RouteEditingState& state, const CityBoxes& boxes,
                    const Text& target, const QWidget* box);

}  // namespace vellora
