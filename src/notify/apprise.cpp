#include "notify/apprise.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "platform/descriptor.h"
#include "platform/url.h"

namespace vellora {
namespace {

// Apprise reads its configuration from the descriptor it inherits as 3, as plain text (one URL
// a line, whatever the first line looks like).
constexpr char kConfigArgument[] = "--config=file:///dev/fd/3?format=text";
constexpr std::size_t kMaxReasonBytes = 300;
// Both runs pass "-v": without it Apprise says nothing of a delivery that failed.

// The configuration: an anonymous file in memory (or, where there is none, a pipe already
// holding it), so the address never touches a disk and no directory another user could take
// stands in its way.
Descriptor Configuration(const std::string& address) {
  const std::string line = address + "\n";
  Descriptor memory(::memfd_create("vellora-apprise", MFD_CLOEXEC));
  if (memory.Get() >= 0) {
    // Read from the start, whether the reader opens /dev/fd/3 afresh or reads the descriptor.
    if (WriteAll(memory.Get(), line) || ::lseek(memory.Get(), 0, SEEK_SET) != 0) return {};
    return memory;
  }
  // One address fits a pipe's smallest buffer: the writing end closes before Apprise starts.
  std::array<int, 2> ends{};
  if (line.size() > PIPE_BUF || ::pipe2(ends.data(), O_CLOEXEC) != 0) return {};
  Descriptor read(ends[0]);
  Descriptor write(ends[1]);
  if (WriteAll(write.Get(), line) || write.Close()) return {};
  return read;
}

// Apprise's own words for what went wrong: its first error or warning log line (the cause; a
// summary comes last), without the time stamp, with every address's secrets masked.
std::string AppriseSays(const std::string& errors, const std::vector<std::string>& addresses) {
  std::size_t start = 0;
  while (start < errors.size()) {
    const std::size_t end = std::min(errors.find('\n', start), errors.size());
    const std::string_view line(errors.data() + start, end - start);
    start = end + 1;
    for (const std::string_view level :
         {std::string_view(" - ERROR - "), std::string_view(" - WARNING - ")}) {
      const std::size_t at = line.find(level);
      if (at != std::string_view::npos) {
        return MaskAddressesIn(line.substr(at + level.size()), addresses);
      }
    }
  }
  return {};
}

Text CutReason(const std::string& utf8) {
  std::string cut = utf8.substr(0, kMaxReasonBytes);
  // Never end inside a UTF-8 character.
  while (!cut.empty() && cut.size() < utf8.size() &&
         (static_cast<unsigned char>(utf8[cut.size()]) & 0xC0) == 0x80) {
    cut.pop_back();
  }
  return Text::FromUtf8(cut);
}

// Apprise skips an address it cannot read with a warning; alone in its run, it then has nothing
// to send to, which some versions do not count as a failure.
bool SkippedTheAddress(const std::string& said) {
  return said.find("Unparseable") != std::string::npos ||
         said.find("Failed to load") != std::string::npos;
}

AppriseOutcome RunWith(const std::string& program, const Text& address,
                       std::vector<std::string> arguments, const std::string& input,
                       std::chrono::milliseconds time_limit, const ProcessCanceller* canceller) {
  const std::vector<std::string> utf8{address.ToUtf8()};
  const Descriptor config = Configuration(utf8.front());
  if (config.Get() < 0) return {false, "无法交给 Apprise 地址"_gbk};
  ProcessRequest request;
  request.program = program;
  request.arguments = std::move(arguments);
  request.arguments.emplace_back(kConfigArgument);
  request.input = input;
  request.descriptor_3 = config.Get();
  request.time_limit = time_limit;
  const ProcessResult result = RunProcess(request, canceller);
  if (!result.started) {
    if (result.cancelled) return {false, "已取消"_gbk};
    return {false, "无法启动 Apprise("_gbk + Text::FromUtf8(result.start_error.message()) +
                       Text::FromGbk(")")};
  }
  if (result.timed_out) {
    return {false, "超过 "_gbk + Text::FromGbk(std::to_string((time_limit.count() + 999) / 1000)) +
                       " 秒未完成,已终止"_gbk};
  }
  if (result.cancelled) return {false, "已取消"_gbk};
  // Apprise logs to its standard output; standard error gets Python's own complaints.
  const std::string said = AppriseSays(result.output + "\n" + result.errors, utf8);
  if (result.Succeeded() && !SkippedTheAddress(said)) return {true, Text()};
  if (!said.empty()) return {false, CutReason(said)};
  if (result.signal != 0) {
    return {false,
            "Apprise 被信号 "_gbk + Text::FromGbk(std::to_string(result.signal)) + " 终止"_gbk};
  }
  return {false, "Apprise 退出码 "_gbk + Text::FromGbk(std::to_string(result.exit_code))};
}

}  // namespace

AppriseOutcome RunApprise(const std::string& program, const Text& address,
                          const ChannelAlert& alert, std::chrono::milliseconds time_limit,
                          const ProcessCanceller* canceller) {
  std::string body = alert.body.ToUtf8();
  if (body.size() > kMaxProcessInput) body.resize(kMaxProcessInput);
  return RunWith(program, address, {"-v", "-t", alert.title.ToUtf8()}, body, time_limit, canceller);
}

AppriseOutcome CheckWithApprise(const std::string& program, const Text& address,
                                std::chrono::milliseconds time_limit,
                                const ProcessCanceller* canceller) {
  return RunWith(program, address, {"-v", "--dry-run", "-t", "Vellora"}, "", time_limit, canceller);
}

}  // namespace vellora
