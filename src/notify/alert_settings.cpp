/*
 * Reads and writes the only_on_news key of settings.dat's [Alert] section as "1" or "0"; the write
 * asks for owner-only access.
 */
#include "notify/alert_settings.h"

#include "platform/ini.h"
#include "platform/text.h"

namespace vellora {

bool ReadAlertOnlyOnNews(const std::filesystem::path& run_dir) {
  // Any value other than exactly "1" reads as off.
  return ReadIniKey(run_dir / "settings.dat", Text::FromGbk("Alert"),
                    Text::FromGbk("only_on_news")) == Text::FromGbk("1");
}

std::error_code WriteAlertOnlyOnNews(const std::filesystem::path& run_dir, bool on) {
  return WriteIniKey(run_dir / "settings.dat", Text::FromGbk("Alert"),
                     Text::FromGbk("only_on_news"), Text::FromGbk(on ? "1" : "0"),
                     IniAccess::kOwnerOnly);
}

}  // namespace vellora
