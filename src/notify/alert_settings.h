#pragma once

// settings.dat's [Alert] section, beside data.dat: how the alerts behave, apart from where
// they go (the channels of [Notify]).

#include <filesystem>
#include <system_error>

namespace vellora {

// [Alert] only_on_news: the tray menu's 仅在降价时提醒.
bool ReadAlertOnlyOnNews(const std::filesystem::path& run_dir);
std::error_code WriteAlertOnlyOnNews(const std::filesystem::path& run_dir, bool on);

}  // namespace vellora
