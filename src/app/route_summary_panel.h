#pragma once

#include <QLabel>
#include <QObject>
#include <QWidget>
#include <memory>

#include "platform/qt/chrome.h"
#include "platform/qt/qt_ui.h"
#include "routes/route.h"

namespace vellora {

// The panel on the left of the main window that shows one route: its cities, its date and its
// id, which the editor and the deletion read as the route they act on.
class RouteSummaryPanel : public QObject {
 public:
  // Makes the panel's controls on the main window, hidden until a route is shown.
  explicit RouteSummaryPanel(QWidget* window);

  void Fill(const Route& route);
  // Empty and hidden.
  void Clear();
  void SetShown(bool shown);
  // 透明标签_ID_左侧
  Label& ShownId() { return *id_; }
  const Label& ShownId() const { return *id_; }

 private:
  PictureBox* panel_ = nullptr;
  QLabel* route_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* id_caption_ = nullptr;
  std::unique_ptr<QtLabel> id_;
};

}  // namespace vellora
