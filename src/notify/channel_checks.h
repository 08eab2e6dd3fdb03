#pragma once

// The settings window's checks, run on a thread of their own: Apprise's reading of each address
// before it is saved, and a test alert to each line. One Apprise process per address, so each
// line gets its own answer.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notify/apprise.h"
#include "notify/channel_alert.h"
#include "platform/detached_threads.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vellora {

// Called on the checking thread for each address as its answer comes, then once with none
// (`index` == addresses.size()) when all are done.
using AddressAnswer = std::function<void(std::size_t index, const AppriseOutcome& outcome)>;

// The time each check may take; a dry run needs no network, a test alert does.
inline constexpr std::chrono::milliseconds kCheckTimeLimit{15000};
inline constexpr std::chrono::milliseconds kTestTimeLimit{30000};

// Apprise's dry run of each address, one after another. Once `canceller` fires, the running
// Apprise is ended and the addresses after it are not checked.
void CheckAddressesInBackground(const DetachedThreads& threads, std::string program,
                                std::vector<Text> addresses, AddressAnswer answer,
                                std::shared_ptr<const ProcessCanceller> canceller);

// `alert` to each address alone, one after another; `canceller` as above.
void SendTestAlertsInBackground(const DetachedThreads& threads, std::string program,
                                std::vector<Text> addresses, ChannelAlert alert,
                                AddressAnswer answer,
                                std::shared_ptr<const ProcessCanceller> canceller);

}  // namespace vellora
