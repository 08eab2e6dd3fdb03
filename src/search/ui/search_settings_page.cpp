/*
 * Builds the search page of the settings window, fills it from settings.dat, and turns the user's
 * choices back into SearchSettings. The constructor reads the stored settings into stored_ and
 * sets each widget from them. Take then copies stored_ into taken_, so keys the page does not show
 * are kept, and overwrites the shown keys from the widgets. Store writes taken_ and passes it to
 * on_saved_, so Take must run before Store.
 */
#include "search/ui/search_settings_page.h"

#include <QTime>
#include <utility>

#include "platform/qt/chrome.h"

namespace vellora {
namespace {

// The width of the settings window's pages.
constexpr int kPageWidth = 624;

}  // namespace

SearchSettingsPage::SearchSettingsPage(std::filesystem::path run_dir,
                                       std::function<void(const SearchSettings&)> on_saved)
    : run_dir_(std::move(run_dir)), on_saved_(std::move(on_saved)) {
  setObjectName(QStringLiteral("页面_搜索"));
  const QFont font = UiFont(QStringLiteral("宋体"), 12);
  // Quiet hours: no searching between two times of day.
  quiet_ = new QCheckBox(QStringLiteral("夜间暂停"), this);
  quiet_->setObjectName(QStringLiteral("选择框_夜间暂停"));
  quiet_->setGeometry(8, 12, 100, 24);
  quiet_->setFont(font);
  quiet_start_ =
      MakeTimeOfDayBox(this, QStringLiteral("时间框_暂停开始"), QRect(112, 12, 80, 24), font);
  MakeTransparentLabel(this, QStringLiteral("透明标签_至"), QRect(198, 12, 20, 24),
                       QStringLiteral("至"), Qt::black, font, Qt::AlignCenter);
  quiet_end_ =
      MakeTimeOfDayBox(this, QStringLiteral("时间框_暂停结束"), QRect(222, 12, 80, 24), font);
  auto* quiet_hint = MakeTransparentLabel(
      this, QStringLiteral("透明标签_夜间暂停说明"), QRect(8, 44, kPageWidth - 16, 40),
      QStringLiteral("这段时间内不搜索,结束时继续;可跨过午夜。双击航线仍会搜索。"), palette::kGrey,
      font, Qt::AlignLeft | Qt::AlignTop);
  // The hint is two lines tall, so a long sentence wraps instead of being cut off.
  quiet_hint->setWordWrap(true);
  // Spreading: each route at a moment of its own within the refresh interval.
  spread_ = new QCheckBox(QStringLiteral("分散搜索"), this);
  spread_->setObjectName(QStringLiteral("选择框_分散搜索"));
  spread_->setGeometry(8, 96, 200, 24);
  spread_->setFont(font);
  auto* spread_hint = MakeTransparentLabel(
      this, QStringLiteral("透明标签_分散搜索说明"), QRect(8, 124, kPageWidth - 16, 40),
      QStringLiteral("每条航线在刷新间隔内的不同时刻各搜索一次,请求不再集中在同一时刻。"),
      palette::kGrey, font, Qt::AlignLeft | Qt::AlignTop);
  spread_hint->setWordWrap(true);
  // The budget of page requests a minute.
  budget_ = new QCheckBox(QStringLiteral("每分钟最多请求"), this);
  budget_->setObjectName(QStringLiteral("选择框_限制请求"));
  budget_->setGeometry(8, 176, 120, 24);
  budget_->setFont(font);
  per_minute_ = new QSpinBox(this);
  per_minute_->setObjectName(QStringLiteral("数值框_每分钟请求"));
  per_minute_->setGeometry(132, 176, 70, 24);
  // The spin box keeps any value, stored or typed, inside this range.
  per_minute_->setRange(kMinRequestsPerMinute, kMaxRequestsPerMinute);
  per_minute_->setFont(font);
  MakeTransparentLabel(this, QStringLiteral("透明标签_次"), QRect(208, 176, 20, 24),
                       QStringLiteral("次"), Qt::black, font, Qt::AlignLeft | Qt::AlignVCenter);
  auto* budget_hint = MakeTransparentLabel(this, QStringLiteral("透明标签_限制请求说明"),
                                           QRect(8, 204, kPageWidth - 16, 40),
                                           QStringLiteral("超出的请求排队等候,窗口照常响应。"),
                                           palette::kGrey, font, Qt::AlignLeft | Qt::AlignTop);
  budget_hint->setWordWrap(true);

  stored_ = ReadSearchSettings(run_dir_);
  // Without stored quiet hours the time boxes still show the default QuietHours times, unchecked,
  // so ticking the box starts from them.
  const QuietHours quiet = stored_.quiet.value_or(QuietHours{});
  quiet_->setChecked(stored_.quiet.has_value());
  // Times are kept as minutes since midnight: 1410 becomes QTime(23, 30).
  quiet_start_->setTime(QTime(quiet.start / 60, quiet.start % 60));
  quiet_end_->setTime(QTime(quiet.end / 60, quiet.end % 60));
  spread_->setChecked(stored_.spread);
  budget_->setChecked(stored_.per_minute.has_value());
  // With no stored budget the box stays unchecked and the spin box offers the default.
  per_minute_->setValue(stored_.per_minute.value_or(kDefaultRequestsPerMinute));
}

std::optional<Text> SearchSettingsPage::Take() {
  // Unshown keys come from stored_; each shown key is reset or overwritten below.
  taken_ = stored_;
  // An unchecked box leaves quiet unset, so no quiet hours are stored.
  taken_.quiet.reset();
  if (quiet_->isChecked()) {
    const QTime start = quiet_start_->time();
    const QTime end = quiet_end_->time();
    // Back to minutes since midnight: 23:30 gives 23 * 60 + 30 = 1410. A start later than the end
    // is accepted, because the span may cross midnight.
    const QuietHours quiet{start.hour() * 60 + start.minute(), end.hour() * 60 + end.minute()};
    // Equal times would make an empty span, so the page refuses them and returns the message to
    // show.
    if (quiet.start == quiet.end) return "夜间暂停的开始与结束不能相同"_gbk;
    taken_.quiet = quiet;
  }
  taken_.spread = spread_->isChecked();
  taken_.per_minute.reset();
  // The budget is stored only while its box is checked.
  if (budget_->isChecked()) taken_.per_minute = per_minute_->value();
  return std::nullopt;
}

bool SearchSettingsPage::Store() {
  // A truthy result from WriteSearchSettings makes Store return false and skips on_saved_.
  if (WriteSearchSettings(run_dir_, taken_)) return false;
  if (on_saved_) on_saved_(taken_);
  return true;
}

}  // namespace vellora
