/*
 * Builds the title and body sent to the alert channels and names the Apprise program to run. Each
 * line is cleaned on its own before the lines are joined, so the joining newline is never stripped
 * as a control byte.
 */
#include "notify/channel_alert.h"

#include <cstdlib>

#include "platform/ascii.h"

namespace vellora {
namespace {

constexpr std::size_t kMaxLineBytes = 500;

Text CleanLine(const Text& line) {
  const std::string& bytes = line.Bytes();
  std::string clean;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = CharLengthAt(bytes, at);
    // No GBK character ends in a control byte: the lead byte is dropped, the control byte too.
    if (length == 2 && IsControlByte(static_cast<unsigned char>(bytes[at + 1]))) {
      ++at;
      continue;
    }
    // The limit stops the whole line, not just one character: a two-byte character that would take
    // the line from 499 to 501 bytes ends it there, and nothing after it is kept.
    if (clean.size() + length > kMaxLineBytes) break;
    // A lone control byte is skipped and adds nothing toward the limit.
    if (length > 1 || !IsControlByte(static_cast<unsigned char>(bytes[at]))) {
      clean.append(bytes, at, length);
    }
    at += length;
  }
  return Text::FromGbk(std::move(clean));
}

}  // namespace

ChannelAlert MakeChannelAlert(const Text& title, const std::vector<Text>& lines) {
  ChannelAlert alert{CleanLine(title), Text()};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) alert.body += Text::FromGbk("\n");
    alert.body += CleanLine(lines[i]);
  }
  return alert;
}

ChannelAlert TestChannelAlert(const Text& clock_text) {
  return MakeChannelAlert("Vellora 测试提醒"_gbk,
                          {"这是一条测试提醒,此地址能收到 Vellora 的特价机票提醒。"_gbk,
                           "发送时间: "_gbk + clock_text});
}

std::string AppriseProgramName() {
  const char* named = std::getenv(kAppriseVariable);
  // A set but empty variable falls back to "apprise".
  return named != nullptr && *named != '\0' ? std::string(named) : std::string("apprise");
}

Text AppriseMissingText() {
  return "未找到 Apprise,提醒不会发往这些地址(地址仍可保存)。安装: sudo apt install apprise"_gbk;
}

}  // namespace vellora
