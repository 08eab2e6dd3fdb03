#pragma once

// What goes to the alert channels, and the Apprise program that takes it there.

#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace vellora {

struct ChannelAlert {
  Text title;
  Text body;  // lines joined with "\n"; plain text
  friend bool operator==(const ChannelAlert&, const ChannelAlert&) = default;
};

// An alert of `lines`: each line loses its control characters (a fare comes from a hostile
// page) and is cut at 500 bytes, never inside a character.
ChannelAlert MakeChannelAlert(const Text& title, const std::vector<Text>& lines);

// The test alert 发送测试 sends.
ChannelAlert TestChannelAlert(const Text& clock_text);

// The variable that names another Apprise program (tests name a stand-in).
inline constexpr char kAppriseVariable[] = "VELLORA_APPRISE";

// The Apprise program: VELLORA_APPRISE when set, else "apprise".
std::string AppriseProgramName();

// What the settings window says when the Apprise program is not found.
Text AppriseMissingText();

}  // namespace vellora
