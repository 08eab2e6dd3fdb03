/*
 * Opens an address by starting, detached and without a shell, the program VELLORA_BROWSER names,
 * with the encoded address as its one argument; an unset or empty variable gives QtBrowser
 * instead.
 */
#include "platform/qt/command_browser.h"

#include <QProcess>

#include "platform/qt/qt_ui.h"

namespace vellora {

void CommandBrowser::Open(const Text& url) {
  QProcess::startDetached(program_, {QString::fromLatin1(BrowserUrl(url).toEncoded())});
}

std::unique_ptr<Browser> BrowserFromEnvironment() {
  const QString program = qEnvironmentVariable(kBrowserVariable);
  if (program.isEmpty()) return std::make_unique<QtBrowser>();
  return std::make_unique<CommandBrowser>(program);
}

}  // namespace vellora
