/*
 * Ties the alert deliveries to the tray tip, the status line and the 提醒设置 window. The tray wrapper
 * keeps the last tip the rest of the window set and, whenever that tip or the failing rows change,
 * sets the real tray's tip to both combined. The constructor makes the deliveries and has each
 * finished attempt posted to the GUI thread, where ShowDeliveries updates the window's rows, the
 * status line and the tray. Start loads the saved channels, and OpenSettings hands the window
 * callbacks for the status line and the search settings.
 */
#include "app/notify_features.h"

#include <QAction>
#include <chrono>

#include "notify/channel_alert.h"
#include "notify/channel_settings.h"
#include "platform/qt/gui_thread_calls.h"
#include "search/ui/search_settings_page.h"

namespace vellora {

// Both setters rebuild the tip from tip_ and failing_rows_ together, so they can be called in any
// order and neither erases what the other set.
void TrayWithChannelTip::SetTip(const Text& tip) {
  tip_ = tip;
  tray_.SetTip(TrayTipWithChannelFailure(tip_, failing_rows_));
}

void TrayWithChannelTip::SetFailingRows(std::vector<int> rows) {
  failing_rows_ = std::move(rows);
  tray_.SetTip(TrayTipWithChannelFailure(tip_, failing_rows_));
}

NotifyFeatures::NotifyFeatures(QObject* parent, NotifyFeaturesContext context)
    : QObject(parent),
      context_(std::move(context)),
      tray_(context_.tray_icon),
      deliveries_(std::make_unique<ChannelDeliveries>(AppriseProgramName(), context_.clock)) {
  setObjectName(QStringLiteral("NotifyFeatures"));
  PrepareGuiThreadCalls();
  // The delivery thread tells the window, through the GUI thread, that a delivery ended.
  const QPointer<NotifyFeatures> self(this);
  // The callback runs on the delivery thread and only posts; the QPointer turns a call that
  // arrives after this object is destroyed into nothing.
  deliveries_->SetOnAttempt([self] {
    PostToGuiThread([self] {
      if (self) self->ShowDeliveries();
    });
  });
}

void NotifyFeatures::ShowDeliveries() {
  if (window_) window_->RefreshDeliveries();
  std::vector<int> failing = deliveries_->FailingRows();
  // The status line changes only when something failed, so a clean attempt leaves the last
  // message. The tray always gets the list, and an empty list gives back the plain tip.
  if (!failing.empty()) context_.status_label.SetText("状态:"_gbk + ChannelFailureText(failing));
  tray_.SetFailingRows(std::move(failing));
}

// The window goes first, then the deliveries, whose reset ends a running delivery. Only after that
// comes the wait of at most one second for the window's checks.
NotifyFeatures::~NotifyFeatures() {
  delete window_.data();
  deliveries_.reset();
  // A check or test alert of the window ends at its time limit; its answers go nowhere.
  checks_.WaitUntilNone(std::chrono::seconds(1));
}

void NotifyFeatures::Start() {
  const StoredChannelSettings stored = ReadChannelSettings(context_.run_dir);
  deliveries_->SetChannels(stored.settings);
  if (!stored.skipped_keys.empty()) {
    context_.status_label.SetText(SkippedAddressesStatus(stored.skipped_keys));
  }
}

QAction* NotifyFeatures::AddSettingsItem(QMenu* tray_menu, QAction* before) {
  auto* item = new QAction(QStringLiteral("提醒设置..."), tray_menu);
  item->setObjectName(QStringLiteral("提醒设置..."));
  // With no `before` and a non-empty menu, the item goes ahead of the last action; on an empty
  // menu `before` stays null and the item is appended.
  if (before == nullptr && !tray_menu->actions().isEmpty()) before = tray_menu->actions().back();
  tray_menu->insertAction(before, item);
  connect(item, &QAction::triggered, this, [this] { OpenSettings(); });
  return item;
}

void NotifyFeatures::OpenSettings() {
  OpenChannelSettingsWindow(
      window_, ChannelSettingsContext{context_.run_dir, *deliveries_, AppriseProgramName(),
                                      context_.clock, checks_,
                                      [this](const Text& status) {
                                        // Runs whenever the window reports a status; the failing
                                        // rows are read again because the window may have changed
                                        // the addresses.
                                        context_.status_label.SetText(status);
                                        // Rows that went or moved no longer stand for the failures
                                        // shown.
                                        tray_.SetFailingRows(deliveries_->FailingRows());
                                      },
                                      [this]() -> SettingsPage* {
                                        // A new search page is made each time the window asks, and
                                        // its saved settings are written straight into the
                                        // monitor's state.
                                        return new SearchSettingsPage(
                                            context_.run_dir, [this](const SearchSettings& search) {
                                              context_.monitor_state.Search = search;
                                            });
                                      }});
}

}  // namespace vellora
