/*
 * Runs the settings window's dry runs and test alerts on a detached thread. Each address is
 * answered in order, then one final call at index addresses.size() with an empty outcome marks the
 * end.
 */
#include "notify/channel_checks.h"

#include <utility>

namespace vellora {

void CheckAddressesInBackground(const DetachedThreads& threads, std::string program,
                                std::vector<Text> addresses, AddressAnswer answer,
                                std::shared_ptr<const ProcessCanceller> canceller) {
  threads.Start([program = std::move(program), addresses = std::move(addresses),
                 answer = std::move(answer), canceller = std::move(canceller)] {
    // Cancellation is checked before each address. The captured shared_ptr keeps the canceller
    // alive for as long as the thread passes its raw pointer to Apprise.
    for (std::size_t i = 0; i < addresses.size() && !canceller->Cancelled(); ++i) {
      answer(i, CheckWithApprise(program, addresses[i], kCheckTimeLimit, canceller.get()));
    }
    // The end marker comes even after cancellation, so the caller always learns the run is over.
    answer(addresses.size(), {});
  });
}

void SendTestAlertsInBackground(const DetachedThreads& threads, std::string program,
                                std::vector<Text> addresses, ChannelAlert alert,
                                AddressAnswer answer,
                                std::shared_ptr<const ProcessCanceller> canceller) {
  threads.Start([program = std::move(program), addresses = std::move(addresses),
                 alert = std::move(alert), answer = std::move(answer),
                 canceller = std::move(canceller)] {
    for (std::size_t i = 0; i < addresses.size() && !canceller->Cancelled(); ++i) {
      answer(i, RunApprise(program, addresses[i], alert, kTestTimeLimit, canceller.get()));
    }
    answer(addresses.size(), {});
  });
}

}  // namespace vellora
