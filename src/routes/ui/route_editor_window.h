#pragma once

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/ui.h"
#include "routes/route_editing.h"
#include "routes/route_store.h"
#include "routes/ui/city_picker_window.h"

namespace vellora {

// What the editor works with besides its own controls, handed over by the main window.
struct RouteEditorContext {
  RouteEditingState& state;
  const RouteStore& store;  // EditorRouteStore
  std::filesystem::path run_dir;
  const Clock& clock;
  const Label& shown_route_id;  // 透明标签_ID_左侧
  RouteSaveTargets targets;
  std::function<void()> refresh_route_summary;  // RefreshRouteSummary of the main window
};

// The modal window in which a route is added or changed. Which of the two is the state's
// EditorAddMode or EditorModifyMode, set before it is created; both are reset when it goes.
class RouteEditorWindow : public QDialog {
 public:
  explicit RouteEditorWindow(RouteEditorContext& context);
  ~RouteEditorWindow() override;

  void SaveEditedRoute();
  void done(int result) override;
  // How the save that closed the editor went; empty while nothing was saved.
  std::optional<SaveOutcome> Outcome() const { return outcome_; }

 private:
  void Create();
  void CheckDate();
  void ResetDate();
  CityBoxes Boxes() const { return {departure_, arrival_}; }

  RouteEditorContext& context_;
  QLabel* header_ = nullptr;
  QLineEdit* departure_ = nullptr;
  QLineEdit* arrival_ = nullptr;
  QDateTimeEdit* date_ = nullptr;
  QComboBox* interval_ = nullptr;
  QLineEdit* price_ = nullptr;
  QRadioButton* bubble_ = nullptr;
  QRadioButton* music_ = nullptr;
  bool saving_ = false;  // from a click on save until a save that stored nothing returns
  std::optional<SaveOutcome> outcome_;
};

// The main window's add and modify buttons: open the editor modally and refresh the summary
// panel when it has closed. Modifying with no routes shows "当前没有记录！" instead. A save that
// stored the route but not the refresh interval says so once the editor has gone.
void OpenRouteEditorForAdding(RouteEditorContext& context);
void OpenRouteEditorForModifying(RouteEditorContext& context);

}  // namespace vellora
