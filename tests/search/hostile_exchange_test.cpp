// The HTTP exchange against servers that misbehave on purpose.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "search/exchange.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::HostileCase;
using testing::RawHttpServer;
using namespace std::chrono_literals;

class HostileExchangeTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override { CookieStore::Process().Reopen(dir_ / "cookies.dat"); }

  testing::TempDir dir_;
  ManualEventPump pump_;
  FixedClock clock_;
};

TEST_P(HostileExchangeTest, GivesTheEmptyResultLeavesNoWorkerAndTheNextExchangeWorks) {
  const HostileCase& row = GetParam();
  RawHttpServer server(row.responder);
  constexpr std::chrono::seconds kTimeout = 20s;
  // The clock moves only here: at once when the server has the request and only the deadline
  // can end the exchange, otherwise after a whole time-out of real time, so a worker that
  // should have ended on its own fails the test instead of hanging it.
  const auto started = std::chrono::steady_clock::now();
  bool timed_out = false;
  pump_.SetHook([&] {
    if (timed_out) return;
    if (row.ends_by_time_limit) {
      EXPECT_TRUE(server.WaitForRequests(1, 10s));
    } else if (std::chrono::steady_clock::now() - started < kTimeout) {
      return;
    }
    clock_.AdvanceSteady(kTimeout);
    timed_out = true;
  });
  if (row.ends_by_time_limit) pump_.PostEvent();

  Text header_text = Text::FromGbk("stale");
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, {.url = Text::FromGbk(server.Url("/"))},
                             static_cast<std::int32_t>(kTimeout.count()), &header_text),
            "");
  EXPECT_EQ(header_text, Text());
  EXPECT_EQ(timed_out, row.ends_by_time_limit);
  EXPECT_TRUE(WaitForHttpWorkers(10s)) << "a worker outlived its exchange";
  EXPECT_EQ(RunningHttpWorkers(), 0);

  pump_.SetHook({});
  const RawHttpServer good(RawHttpServer::AnswerOk("ok"));
  EXPECT_EQ(FetchWithTimeout(pump_, clock_, {.url = Text::FromGbk(good.Url("/"))}), "ok");
  EXPECT_TRUE(CookieStore::Process().Cookies().empty());
}

// The huge body and the header flood end at the exchange's own limits long before their end.
INSTANTIATE_TEST_SUITE_P(Cases, HostileExchangeTest, ::testing::ValuesIn(testing::HostileCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vellora
