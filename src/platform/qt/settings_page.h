#pragma once

// A page that another part of the program adds to a settings window: the window shows it,
// disables it while a save is being checked, and has it keep its own settings.

#include <QWidget>
#include <optional>

#include "platform/text.h"

namespace vellora {

class SettingsPage : public QWidget {
 public:
  using QWidget::QWidget;
  // Takes the page's settings as they stand, for Store; why not, when they cannot be kept.
  virtual std::optional<Text> Take() = 0;
  // Writes what Take took and tells the program; false when it could not be written.
  virtual bool Store() = 0;
};

}  // namespace vellora
