#pragma once

#include <vector>

#include "platform/ui.h"

namespace vellora::testing {

// Remembers every address it was asked to open, oldest first.
class RecordingBrowser final : public Browser {
 public:
  void Open(const Text& url) override { opened.push_back(url); }
  std::vector<Text> opened;
};

}  // namespace vellora::testing
