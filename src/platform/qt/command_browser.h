#pragma once

// A stand-in for the desktop's browser, named through the environment: tests record what the
// program opens with it, and a desktop without a default browser can name one.

#include <QString>
#include <memory>

#include "platform/ui.h"

namespace vellora {

// The variable that names the stand-in: a program, started with the address as its one
// argument, without a shell.
inline constexpr char kBrowserVariable[] = "VELLORA_BROWSER";

class CommandBrowser final : public Browser {
 public:
  explicit CommandBrowser(QString program) : program_(std::move(program)) {}
  void Open(const Text& url) override;

 private:
  QString program_;
};

// The stand-in when VELLORA_BROWSER names one, otherwise the desktop's browser.
std::unique_ptr<Browser> BrowserFromEnvironment();

}  // namespace vellora
