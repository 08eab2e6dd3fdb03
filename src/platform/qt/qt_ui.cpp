#include "platform/qt/qt_ui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/qt/gui_thread_calls.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/tray_watch.h"
#include "platform/qt/window_activation.h"

namespace vellora {

int QtListView::RowCount() const { return tree_ ? tree_->topLevelItemCount() : 0; }

int QtListView::SelectedRow() const {
  if (!tree_) return -1;
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  return selected.isEmpty() ? -1 : tree_->indexOfTopLevelItem(selected.first());
}

Text QtListView::Cell(int row, int column) const {
  if (!tree_ || column < 0 || column >= tree_->columnCount()) return Text();
  const QTreeWidgetItem* item = tree_->topLevelItem(row);
  return item != nullptr ? TextFromQString(item->text(column)) : Text();
}

void QtListView::SetCell(int row, int column, const Text& text) {
  if (!tree_ || column < 0 || column >= tree_->columnCount()) return;
  QTreeWidgetItem* item = tree_->topLevelItem(row);
  if (item == nullptr) return;
  item->setText(column, ToQString(text));
}

int QtListView::AppendRow(const Text& first_cell) {
  if (!tree_) return -1;
  auto* item = new QTreeWidgetItem(tree_);
  // Alignment is a property of the column, not of the row: copy it from the header.
  for (int column = 0; column < tree_->columnCount(); ++column) {
    item->setTextAlignment(column, Qt::Alignment(tree_->headerItem()->textAlignment(column)));
  }
  item->setText(0, ToQString(first_cell));
  return tree_->indexOfTopLevelItem(item);
}

void QtListView::DeleteAllRows() {
  if (tree_) tree_->clear();
}

QtLabel::QtLabel(QLabel* label) {
  PrepareGuiThreadCalls();
  shared_->label = label;
  if (label == nullptr) return;
  QObject::connect(label, &QObject::destroyed, [shared = shared_] {
    std::lock_guard lock(shared->mutex);
    shared->label = nullptr;
  });
}

QtLabel::~QtLabel() {
  std::lock_guard lock(shared_->mutex);
  shared_->label = nullptr;
}

Text QtLabel::GetText() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->text;
}

void QtLabel::ShowLatest(Shared& shared) {
  // Labels are destroyed on this thread only, so the pointer stays good after the lock.
  QLabel* label;
  Text text;
  {
    std::lock_guard lock(shared.mutex);
    label = shared.label;
    text = shared.text;
  }
  if (label != nullptr) label->setText(ToQString(text));
}

void QtLabel::SetText(const Text& text) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->text = text;
    if (shared_->label == nullptr) return;
  }
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  if (QThread::currentThread() == application->thread()) {
    ShowLatest(*shared_);
  } else {
    PostToGuiThread([shared = shared_] { ShowLatest(*shared); });
  }
}

int QtTimer::Period() const { return period_; }

void QtTimer::SetPeriod(int milliseconds) {
  period_ = milliseconds;
  if (!timer_) return;
  if (milliseconds <= 0) {
    timer_->stop();
  } else {
    timer_->start(milliseconds);  // restarts: a whole period from now
  }
}

QtEventPump::QtEventPump() : wait_timer_(std::make_unique<QTimer>()) {
  wait_timer_->setSingleShot(true);
}

QtEventPump::~QtEventPump() = default;

void QtEventPump::ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::WaitForEvents(std::chrono::milliseconds max_wait) {
  if (woken_.exchange(false)) return;
  if (max_wait.count() <= 0) {
    ProcessPendingEvents();
    return;
  }
  // The timer's expiry is itself an event, so the wait below ends by then at the latest; a
  // Wake from another thread wakes the dispatcher, which keeps that wake-up until it waits.
  wait_timer_->start(max_wait);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  wait_timer_->stop();
  woken_.store(false);
}

void QtEventPump::Wake() {
  woken_.store(true);
  if (QAbstractEventDispatcher* dispatcher =
          QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
    dispatcher->wakeUp();
  }
}

void QtTrayIcon::SetTip(const Text& tip) {
  if (icon_) icon_->setToolTip(ToQString(tip));
}

void QtTrayIcon::SetShown(bool shown) {
  if (icon_) icon_->setVisible(shown);
}

bool QtTrayIcon::IsShown() const { return icon_ && icon_->isVisible(); }

bool SystemTrayAvailable() {
  // Made at the first question, on the GUI thread, which the main window asks as it is built.
  static TrayWatch* const watch = new TrayWatch();
  return watch->Available();
}

namespace {

// A balloon with neither a tray nor a notification service: a small frameless note above the
// other windows that never takes the focus, gone after its time-out or a click, which brings the
// window back as a notification's click does. Plain text: the fare in it comes from a web page.
class AlertPopup final : public QLabel {
 public:
  explicit AlertPopup(std::function<void()> clicked) : clicked_(std::move(clicked)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && clicked_) clicked_();
    close();
  }

 private:
  std::function<void()> clicked_;
};

constexpr int kPopupMargin = 12;
constexpr int kPopupGap = 6;
// Notes shown at once; a newer one closes the oldest. Two columns of a small screen's height:
// a cycle of more bargains than that is read in the window's list.
constexpr std::size_t kPopupsAtMost = 12;

// The notes still open, oldest first (a note that closed is gone: it deletes itself).
std::vector<QPointer<AlertPopup>>& OpenPopups() {
  static std::vector<QPointer<AlertPopup>> popups;
  std::erase_if(popups, [](const QPointer<AlertPopup>& popup) { return popup.isNull(); });
  return popups;
}

// The open notes, oldest lowest, stacked upwards from the screen's lower right corner without
// overlapping, in further columns to the left when the screen is full. Wayland's compositor
// places windows itself.
void StackPopups() {
  const std::vector<QPointer<AlertPopup>>& popups = OpenPopups();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || OnWayland()) return;
  const QRect area = screen->availableGeometry();
  int right = area.right() - kPopupMargin;
  int bottom = area.bottom() - kPopupMargin;
  int column_width = 0;
  for (const QPointer<AlertPopup>& popup : popups) {
    if (bottom - popup->height() < area.top() + kPopupMargin && column_width > 0) {
      right -= column_width + kPopupGap;
      bottom = area.bottom() - kPopupMargin;
      column_width = 0;
    }
    popup->move(right - popup->width(), bottom - popup->height());
    bottom -= popup->height() + kPopupGap;
    column_width = std::max(column_width, popup->width());
  }
}

void ShowAlertPopup(const std::function<void()>& clicked, const QString& title, const QString& text,
                    int timeout_ms) {
  auto* popup = new AlertPopup(clicked);
  popup->setObjectName(QStringLiteral("AlertPopup"));
  // An X tool tip window is placed where it is asked and never takes the focus; Wayland places
  // a tool window of its own accord, and is asked not to give it the focus.
  popup->setWindowFlags(OnWayland()
                            ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus
                            : Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setAttribute(Qt::WA_ShowWithoutActivating);
  popup->setTextFormat(Qt::PlainText);
  popup->setText(AlertTextFor(AlertSurface::kLabel, title) + QLatin1Char('\n') +
                 AlertTextFor(AlertSurface::kLabel, text));
  popup->setMargin(10);
  popup->setStyleSheet(
      QStringLiteral("QLabel { background: #fffbe6; color: #222; border: 1px solid #c8a400; }"));
  popup->adjustSize();
  std::vector<QPointer<AlertPopup>>& popups = OpenPopups();
  if (popups.size() >= kPopupsAtMost) {
    popups.front()->close();
    popups.erase(popups.begin());
  }
  popups.emplace_back(popup);
  StackPopups();
  popup->show();
  // The others close up once it has gone.
  QObject::connect(
      popup, &QObject::destroyed, QCoreApplication::instance(), [] { StackPopups(); },
      Qt::QueuedConnection);
  QTimer::singleShot(timeout_ms, popup, &QWidget::close);
}

}  // namespace

void QtTrayIcon::ShowBalloon(const Text& title, const Text& text, int timeout_ms) {
  ++balloons_shown_;
  const QString title_shown = ToQString(title);
  const QString text_shown = ToQString(text);
  // An X tray has Qt draw the balloon beside the icon. Everywhere else the alert goes to the
  // notification service ourselves: Qt's own call for a status-notifier tray carries no default
  // action (a click could not bring the window back) and does not name the program.
  if (available_ && available_() && icon_ && DockedInXTray()) {
    icon_->showMessage(AlertTextFor(AlertSurface::kLabel, title_shown),
                       AlertTextFor(AlertSurface::kLabel, text_shown), icon_->icon(), timeout_ms);
    return;
  }
  // A click on the alert, wherever it shows, is a click on the tray's balloon.
  const auto clicked = [icon = icon_] {
    if (icon) Q_EMIT icon->messageClicked();
  };
  if (!notifications_) {
    notifications_ = std::make_unique<DesktopNotifications>(
        clicked, [clicked](const QString& title, const QString& text, int timeout_ms) {
          ShowAlertPopup(clicked, title, text, timeout_ms);
        });
  }
  // Never waits: a service known to be silent or absent sends the alert to the popup at once;
  // one that fails to answer later sends it there then.
  if (!notifications_->Show(title_shown, text_shown, timeout_ms)) {
    ShowAlertPopup(clicked, title_shown, text_shown, timeout_ms);
  }
}

QUrl BrowserUrl(const Text& url) { return QUrl(ToQString(url), QUrl::TolerantMode); }

void QtBrowser::Open(const Text& url) { QDesktopServices::openUrl(BrowserUrl(url)); }

}  // namespace vellora
