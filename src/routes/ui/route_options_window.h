#pragma once

// 航线选项: one route's options (the days around its date, its departure window, the airlines
// it counts and those it leaves out), kept in the route's own section of data.dat.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimeEdit>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "routes/route_editing.h"
#include "routes/route_options.h"

namespace vellora {

// What the window works with, handed over by the main window.
struct RouteOptionsContext {
  RouteEditingState& state;          // for the message window
  std::filesystem::path store_path;  // data.dat
  Text route_id;
  Text route_line;  // how the window names the route: 北京-上海 2013-01-20
  // Told the saved options once they are in data.dat and the window has closed.
  std::function<void(const RouteOptions& options)> on_saved;
};

// A non-modal window that deletes itself when it closes. What it shows is read when it opens;
// a save writes all four options at once.
class RouteOptionsWindow : public QDialog {
 public:
  explicit RouteOptionsWindow(RouteOptionsContext context, QWidget* parent = nullptr);

  const Text& RouteId() const { return context_.route_id; }
  void Save();  // 保存

 private:
  // The options as the controls hold them; nothing, with the status saying why, when they
  // cannot be kept.
  std::optional<RouteOptions> Typed();
  void SetStatus(const Text& text);

  RouteOptionsContext context_;
  QSpinBox* float_days_ = nullptr;
  QCheckBox* any_time_ = nullptr;
  QTimeEdit* window_start_ = nullptr;
  QTimeEdit* window_end_ = nullptr;
  QLineEdit* carriers_ = nullptr;
  QLineEdit* excluded_ = nullptr;
  QLabel* status_ = nullptr;
};

// Opens the route's options in a window of their own, or raises the window already open for
// that route. `windows` keeps the open windows (closed ones drop out of it).
RouteOptionsWindow* OpenRouteOptionsWindow(std::vector<QPointer<RouteOptionsWindow>>& windows,
                                           const RouteOptionsContext& context,
                                           QWidget* parent = nullptr);

}  // namespace vellora
