#pragma once

// The 搜索 page of 提醒设置: quiet hours, spreading and the budget of page requests, kept in
// settings.dat's [Search] section.

#include <QCheckBox>
#include <QSpinBox>
#include <QTimeEdit>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/qt/settings_page.h"
#include "platform/text.h"
#include "search/search_settings.h"

namespace vellora {

class SearchSettingsPage final : public SettingsPage {
 public:
  // `on_saved` is told what was stored, for the monitor.
  SearchSettingsPage(std::filesystem::path run_dir,
                     std::function<void(const SearchSettings&)> on_saved);

  std::optional<Text> Take() override;
  bool Store() override;

 private:
  std::filesystem::path run_dir_;
  std::function<void(const SearchSettings&)> on_saved_;
  QCheckBox* quiet_ = nullptr;
  QTimeEdit* quiet_start_ = nullptr;
  QTimeEdit* quiet_end_ = nullptr;
  QCheckBox* spread_ = nullptr;
  QCheckBox* budget_ = nullptr;
  QSpinBox* per_minute_ = nullptr;
  SearchSettings stored_;  // what settings.dat held: keys the page does not show stay
  SearchSettings taken_;
};

}  // namespace vellora
