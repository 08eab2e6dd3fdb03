#pragma once

#include <QLabel>
#include <QObject>
#include <QWidget>
#include <array>
#include <memory>

#include "platform/qt/gui_thread_timer.h"
#include "platform/ui.h"
#include "side/side_loaders.h"
#include "side/side_state.h"

namespace vellora {

// Where the side panel's controls go on the main window.
struct SidePanelPlaces {
  QWidget* window;      // MainWindow: the four link labels lie on it
  QWidget* left_panel;  // 图片框1: the headings, the notice and the notice timer
  QLabel* usage_count;  // 透明标签_软件使用次数 in the status bar
};

// The notice, the friend links and the usage count on the main window: their controls, the
// notice timer and the handlers, which start the side loaders and open the links.
class SidePanel : public QObject {
 public:
  SidePanel(const SidePanelPlaces& places, std::shared_ptr<SideState> state, Browser& browser);
  // Waits a short while for the loaders; one still waiting on its server is left to end alone,
  // holding its own share of all it writes.
  ~SidePanel() override;

  // The start-up loads: the notice and links, and the usage count, from threads of their own.
  void Start();
  // The notice timer's tick.
  void RefreshNoticeAndLinks();
  // A press on link label `number` (1 to 4).
  void OpenFriendLink(int number);

 private:
  Browser& browser_;
  SideContext context_;
  std::shared_ptr<GuiThreadTimer> notice_timer_;
  std::array<QLabel*, kFriendLinkCount> link_labels_{};
};

}  // namespace vellora
