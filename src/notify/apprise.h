#pragma once

// One Apprise run for one address: the address goes to it as a configuration held in memory
// (never on its command line, which every local user can read, nor in a file), the body through
// its standard input. Blocks its thread: call from a worker.

#include <chrono>
#include <string>
#include <vector>

#include "notify/channel_alert.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vellora {

struct AppriseOutcome {
  bool sent = false;
  Text reason;  // why not, with every address's secrets masked; empty when sent
};

// Sends `alert` to `address`. Sent only when Apprise read the address and says it took it.
AppriseOutcome RunApprise(const std::string& program, const Text& address,
                          const ChannelAlert& alert, std::chrono::milliseconds time_limit,
                          const ProcessCanceller* canceller = nullptr);

// Whether Apprise can read the address (its dry run), with Apprise's reason when not.
AppriseOutcome CheckWithApprise(const std::string& program, const Text& address,
                                std::chrono::milliseconds time_limit,
                                const ProcessCanceller* canceller = nullptr);

}  // namespace vellora
