/*
 * Implements the in-memory controls: a list view that ignores cells outside its rows and columns,
 * a mutex-guarded label that keeps its history, and an event pump whose waits end on a posted
 * event or a wake, or skip sleeping by advancing a fixed clock. The timer, tray icon and sound
 * player only record what they are given.
 */
#include "support/ui_memory.h"

namespace vellora {

bool MemoryListView::Contains(int row, int column) const {
  return row >= 0 && row < RowCount() && column >= 0 && column < column_count_;
}

Text MemoryListView::Cell(int row, int column) const {
  return Contains(row, column) ? rows_[row][column] : Text();
}

void MemoryListView::SetCell(int row, int column, const Text& text) {
  if (Contains(row, column)) rows_[row][column] = text;
}

int MemoryListView::AppendRow(const Text& first_cell) {
  // Each row gets column_count_ empty cells; with zero columns the first cell is dropped, but the
  // row still counts.
  rows_.emplace_back(column_count_);
  if (column_count_ > 0) rows_.back()[0] = first_cell;
  return RowCount() - 1;
}

void MemoryListView::DeleteAllRows() {
  rows_.clear();
  selected_row_ = -1;
}

std::vector<Text> MemoryListView::Row(int row) const {
  return row >= 0 && row < RowCount() ? rows_[row] : std::vector<Text>();
}

Text MemoryLabel::GetText() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void MemoryLabel::SetText(const Text& text) {
  std::lock_guard lock(mutex_);
  text_ = text;
  history_.push_back(text);
}

std::vector<Text> MemoryLabel::History() const {
  std::lock_guard lock(mutex_);
  return history_;
}

void ManualEventPump::ProcessPendingEvents() {
  {
    std::lock_guard lock(wait_mutex_);
    // Cleared before the hook runs, so an event the hook posts stays pending and ends the next
    // wait at once.
    event_pending_ = false;
  }
  ++dispatch_count_;
  if (hook_) hook_();
}

void ManualEventPump::WaitForEvents(std::chrono::milliseconds max_wait) {
  std::unique_lock lock(wait_mutex_);
  // After MoveClockOnShortWaits(clock, 50ms), WaitForEvents(30ms) with nothing pending moves
  // steady time by 30 ms and returns at once, while WaitForEvents(200ms) still waits on the
  // condition.
  if (moved_clock_ != nullptr && max_wait <= short_wait_ && !event_pending_ && !woken_) {
    moved_clock_->AdvanceSteady(max_wait);
    return;
  }
  wait_condition_.wait_for(lock, max_wait, [this] { return event_pending_ || woken_; });
  // A wake ends at most one wait; a pending event stays set until the next dispatch.
  woken_ = false;
}

void ManualEventPump::MoveClockOnShortWaits(FixedClock& clock, std::chrono::milliseconds at_most) {
  std::lock_guard lock(wait_mutex_);
  moved_clock_ = &clock;
  short_wait_ = at_most;
}

void ManualEventPump::Wake() {
  {
    std::lock_guard lock(wait_mutex_);
    woken_ = true;
  }
  wait_condition_.notify_all();
}

void ManualEventPump::PostEvent() {
  {
    std::lock_guard lock(wait_mutex_);
    event_pending_ = true;
  }
  wait_condition_.notify_all();
}

void MemoryTimer::SetPeriod(int milliseconds) {
  period_ = milliseconds;
  history_.push_back(milliseconds);
}

void MemoryTrayIcon::ShowBalloon(const Text& title, const Text& text, int timeout_ms) {
  balloons_.push_back({title, text, timeout_ms});
}

void MemorySoundPlayer::PlayOnce(const std::filesystem::path& path) {
  plays_.push_back(path);
  playing_ = true;
}

}  // namespace vellora
