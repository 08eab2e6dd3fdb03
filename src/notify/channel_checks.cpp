#include "notify/channel_checks.h"

#include <utility>

namespace vellora {

void CheckAddressesInBackground(const DetachedThreads& threads, std::string program,
                                std::vector<Text> addresses, AddressAnswer answer) {
  threads.Start(
      [program = std::move(program), addresses = std::move(addresses), answer = std::move(answer)] {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
          answer(i, CheckWithApprise(program, addresses[i], kCheckTimeLimit));
        }
        answer(addresses.size(), {});
      });
}

void SendTestAlertsInBackground(const DetachedThreads& threads, std::string program,
                                std::vector<Text> addresses, ChannelAlert alert,
                                AddressAnswer answer) {
  threads.Start([program = std::move(program), addresses = std::move(addresses),
                 alert = std::move(alert), answer = std::move(answer)] {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      answer(i, RunApprise(program, addresses[i], alert, kTestTimeLimit));
    }
    answer(addresses.size(), {});
  });
}

}  // namespace vellora
