#pragma once

#include <QDialog>
#include <functional>

#include "platform/text.h"
#include "platform/ui.h"
#include "routes/route_editing.h"

namespace vellora {

// What the caller of a message hands over besides its kind.
struct MessageActions {
  // The summary panel's id label (透明标签_ID_左侧), read for the delete question.
  const Label* shown_route_id = nullptr;
  // Runs when the confirm button is pressed, before the window closes: the editor's reset of
  // its date box or city boxes.
  std::function<void()> on_confirm;
};

// The program's small message and confirmation box. Which message it shows is the state's
// MessageKind. Only its confirm button confirms: the cancel button, Escape and a close of the
// system all leave things as they were.
class MessageWindow : public QDialog {
 public:
  MessageWindow(RouteEditingState& state, MessageActions actions);
};

// Sets MessageKind, shows the message modally without an owner and returns once it has closed.
void ShowMessageWindow(RouteEditingState& state, const Text& kind,
                       const MessageActions& actions = {});

}  // namespace vellora
