#pragma once

// One Apprise run: the addresses go to it in a configuration file that only the user can read
// (never on its command line, which every local user can read), the body through its standard
// input. Blocks its thread: call from a worker.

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

// Sends `alert` to all `addresses` with one Apprise process. Sent only when Apprise says every
// address took it.
AppriseOutcome RunApprise(const std::string& program, const std::vector<Text>& addresses,
                          const ChannelAlert& alert, std::chrono::milliseconds time_limit,
                          const ProcessCanceller* canceller = nullptr);

// Whether Apprise can read the address (its dry run), with Apprise's reason when not.
AppriseOutcome CheckWithApprise(const std::string& program, const Text& address,
                                std::chrono::milliseconds time_limit,
                                const ProcessCanceller* canceller = nullptr);

}  // namespace vellora
