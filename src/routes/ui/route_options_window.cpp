/*
 * Edits one route's search options, namely the date float, the departure window and the included
 * and excluded carriers, in a window opened with show rather than exec. The constructor fills the
 * controls from the stored options. Typed turns the controls back into RouteOptions, or puts the
 * first problem in the status label. Save writes the options through WriteRouteOptions and, only
 * on success, closes the window and then calls on_saved. OpenRouteOptionsWindow keeps the caller's
 * list to one visible window per route id, and brings an open one forward instead of making a
 * second.
 */
#include "routes/ui/route_options_window.h"

#include <QTime>
#include <algorithm>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/qt_text.h"
#include "routes/ui/message_window.h"

namespace vellora {
namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 350;
// Left edge of the input column; the captions sit to its left, from x 10 and 90 wide.
constexpr int kFieldLeft = 104;
// What the time boxes offer once "any time" is unticked on a route without a window.
constexpr DayStretch kDefaultWindow{8 * 60, 20 * 60};

// Minutes since midnight to a clock time: 1350 gives 22:30. MinutesOf is the inverse and drops the
// seconds.
QTime TimeOfMinutes(int minutes) { return {minutes / 60, minutes % 60}; }
int MinutesOf(QTime time) { return time.hour() * 60 + time.minute(); }

// Appends a note that they were ignored to the key names UnreadableKeysText gives.
Text IgnoredKeysStatus(const std::vector<Text>& keys) {
  return UnreadableKeysText(keys) + ",已忽略"_gbk;
}

}  // namespace

RouteOptionsWindow::RouteOptionsWindow(RouteOptionsContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
  QWidget* body = MakeToolWindow(this, QStringLiteral("航线选项"), QSize(kWidth, kHeight));
  // Each caption is its key followed by a colon.
  const auto caption = [](const Text& key) { return ToQString(key + ":"_gbk); };
  constexpr Qt::Alignment kTop = Qt::AlignLeft | Qt::AlignTop;
  QPushButton* save = nullptr;
  QPushButton* cancel = nullptr;
  MakeControls(
      body, UiFont(QStringLiteral("宋体"), 12),
      {controls::Label(u"透明标签_航线选项_航线", {10, 8, 340, 22}, ToQString(context_.route_line))
           .Color(Qt::blue),
       controls::Label(u"透明标签_日期浮动", {10, 40, 90, 24}, caption(KeyFloatDays())),
       controls::NumberBox(u"数值框_日期浮动", {kFieldLeft, 40, 60, 24}, 0, kMaxFloatDays)
           .Into(float_days_),
       controls::Label(u"透明标签_天", {kFieldLeft + 66, 40, 20, 24}, u"天"),
       controls::Label(u"透明标签_日期浮动说明", {10, 68, 340, 32},
                       u"出发日期前后各这么多天也一并搜索,只搜今天以后的日期。")
           .Color(palette::kGrey)
           .Align(kTop)
           .Wrap(),
       controls::Label(u"透明标签_起飞时段", {10, 106, 90, 24}, caption(KeyDepartureWindow())),
       controls::CheckBox(u"选择框_任意时间", {kFieldLeft, 106, 120, 24}, u"任意时间")
           .Into(any_time_),
       controls::TimeBox(u"时间框_起飞开始", {kFieldLeft, 134, 70, 24}).Into(window_start_),
       controls::Label(u"透明标签_起飞至", {kFieldLeft + 74, 134, 20, 24}, u"至"),
       controls::TimeBox(u"时间框_起飞结束", {kFieldLeft + 98, 134, 70, 24}).Into(window_end_),
       controls::Label(u"透明标签_起飞时段说明", {kFieldLeft, 162, 246, 20},
                       u"可跨过午夜,如 22:00 至 06:00。")
           .Color(palette::kGrey)
           .Align(kTop)
           .Wrap(),
       controls::Label(QStringLiteral("透明标签_") + ToQString(KeyCarriers()), {10, 190, 90, 24},
                       caption(KeyCarriers())),
       controls::EditBox(u"编辑框_航空公司", {kFieldLeft, 190, 246, 24})
           .Placeholder(u"只看这些,如 3U,MU;空为不限")
           .Into(carriers_),
       controls::Label(QStringLiteral("透明标签_") + ToQString(KeyExcludedCarriers()),
                       {10, 220, 90, 24}, caption(KeyExcludedCarriers())),
       controls::EditBox(u"编辑框_排除航空公司", {kFieldLeft, 220, 246, 24})
           .Placeholder(u"不看这些,如 CA")
           .Into(excluded_),
       controls::Label(u"透明标签_航线选项状态", {10, 250, 340, 34})
           .Align(kTop)
           .Wrap()
           .Into(status_),
       controls::TextButton(u"按钮_保存", {kWidth - 180, 288, 80, 26}, u"保存").Into(save),
       controls::TextButton(u"按钮_取消", {kWidth - 90, 288, 80, 26}, u"取消").Into(cancel)});
  // Connected before the stored options are loaded, so the setChecked below already disables the
  // time boxes when a route has no window.
  connect(any_time_, &QCheckBox::toggled, this, [this](bool any) {
    window_start_->setEnabled(!any);
    window_end_->setEnabled(!any);
  });
  connect(save, &QPushButton::clicked, this, &RouteOptionsWindow::Save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  const StoredRouteOptions stored = ReadRouteOptions(context_.store_path, context_.route_id);
  const RouteOptions& options = stored.options;
  float_days_->setValue(options.float_days);
  // A route without a window still fills the time boxes with 08:00 to 20:00 (480 and 1200
  // minutes), so unticking "any time" offers a usable stretch.
  const DayStretch window = options.departure_window.value_or(kDefaultWindow);
  window_start_->setTime(TimeOfMinutes(window.start));
  window_end_->setTime(TimeOfMinutes(window.end));
  any_time_->setChecked(!options.departure_window.has_value());
  carriers_->setText(ToQString(CarrierCodesText(options.carriers)));
  excluded_->setText(ToQString(CarrierCodesText(options.excluded_carriers)));
  // A save writes what the window shows: the user should know what it leaves out.
  if (!stored.ignored_keys.empty()) SetStatus(IgnoredKeysStatus(stored.ignored_keys));
}

// Checks the window first, then the carriers, then the excluded carriers. The first failure sets
// the status, focuses its box and returns nullopt, so nothing is written.
std::optional<RouteOptions> RouteOptionsWindow::Typed() {
  RouteOptions options;
  options.float_days = float_days_->value();
  if (!any_time_->isChecked()) {
    const DayStretch window{MinutesOf(window_start_->time()), MinutesOf(window_end_->time())};
    // A start after the end, such as 22:00 to 06:00 (1320 to 360), is kept as a window across
    // midnight; only equal ends are refused.
    if (window.start == window.end) {
      SetStatus(KeyDepartureWindow() + "的开始与结束不能相同"_gbk);
      window_start_->setFocus();
      return std::nullopt;
    }
    options.departure_window = window;
  }
  for (const auto& [box, key, codes] :
       {std::tuple{carriers_, &KeyCarriers(), &options.carriers},
        std::tuple{excluded_, &KeyExcludedCarriers(), &options.excluded_carriers}}) {
    // An empty box is no list at all.
    if (box->text().trimmed().isEmpty()) continue;
    // A parse that fails names that box's key in the status; a box left empty keeps its list
    // empty.
    std::optional<std::vector<std::string>> parsed =
        ParseCarrierCodes(TextFromQString(box->text()));
    if (!parsed) {
      SetStatus(*key + "无法读取:请填两位的航空公司代码,用逗号隔开,如 3U,MU"_gbk);
      box->setFocus();
      return std::nullopt;
    }
    *codes = std::move(*parsed);
  }
  return options;
}

void RouteOptionsWindow::Save() {
  const std::optional<RouteOptions> options = Typed();
  if (!options) return;
  const std::error_code error = WriteRouteOptions(context_.store_path, context_.route_id, *options);
  // A missing file is taken to mean the route has gone, and is reported in the status line rather
  // than as a write failure.
  if (error == std::errc::no_such_file_or_directory) {
    SetStatus("航线已不存在,选项未保存"_gbk);
    return;
  }
  if (error) {
    // What was typed stays, so the user can try again once the disk is fixed.
    ShowMessageWindow(context_.state, MessageKindWriteFailed());
    return;
  }
  // The callback is copied out and run only after accept, so it runs with the window already
  // closed and without reading the window's members.
  const std::function<void(const RouteOptions&)> on_saved = context_.on_saved;
  accept();
  if (on_saved) on_saved(*options);
}

void RouteOptionsWindow::SetStatus(const Text& text) { status_->setText(ToQString(text)); }

RouteOptionsWindow* OpenRouteOptionsWindow(std::vector<QPointer<RouteOptionsWindow>>& windows,
                                           const RouteOptionsContext& context, QWidget* parent) {
  // Destroyed or hidden windows leave the list first, so a closed window for the same route is
  // never reused.
  std::erase_if(windows, [](const QPointer<RouteOptionsWindow>& window) {
    return window.isNull() || !window->isVisible();
  });
  // Matches on RouteId: at most one open window per route.
  const auto open = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
    return window->RouteId() == context.route_id;
  });
  RouteOptionsWindow* window = nullptr;
  if (open != windows.end()) {
    window = *open;
  } else {
    // The list holds QPointer, so a window that is later deleted turns null and is pruned on the
    // next call.
    window = new RouteOptionsWindow(context, parent);
    windows.emplace_back(window);
  }
  // A window already open is also raised and activated, not only shown.
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace vellora
