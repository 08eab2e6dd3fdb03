// The delivery queue with a stand-in for Apprise: a script that keeps what it was given, waits
// while a "hold" file exists, and exits with the code its attempt's "exit.N" file names, or 1
// when its address holds a line of the "fail" file.

#include "notify/channel_deliveries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;

Text U(const std::string& utf8) { return Text::FromUtf8(utf8); }

class DeliveriesTest : public ::testing::Test {
 protected:
  DeliveriesTest() {
    const std::string d = dir_.Path().string();
    testing::WriteScript(
        dir_ / "apprise",
        "d='" + d +
            "'\n"
            "exec 9>\"$d/lock\"\n"
            "flock 9\n"
            "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
            "echo $n > \"$d/count\"\n"
            "flock -u 9\n"
            "printf '%s\\n' \"$@\" > \"$d/args.$n\"\n"
            "cat > \"$d/body.$n\"\n"
            "cat <&3 > \"$d/config.$n\"\n"
            "touch \"$d/started.$n\"\n"
            "while [ -e \"$d/hold\" ]; do sleep 0.02; done\n"
            "[ -s \"$d/fail\" ] && grep -qFf \"$d/fail\" \"$d/config.$n\" && exit 1\n"
            "exit $(cat \"$d/exit.$n\" 2>/dev/null || echo 0)\n");
  }

  std::unique_ptr<ChannelDeliveries> Deliveries(const DeliveryLimits& limits = {}) {
    auto deliveries =
        std::make_unique<ChannelDeliveries>((dir_ / "apprise").string(), clock_, limits);
    deliveries->SetChannels({{U("json://127.0.0.1:9/a"), U("ntfy://u:tok@example.com/b")}, false});
    return deliveries;
  }

  bool WaitForFile(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
      if (std::filesystem::exists(dir_ / name)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  int Runs() const {
    const std::string count = testing::ReadBytes(dir_ / "count");
    return count.empty() ? 0 : std::stoi(count);
  }

  std::string Read(const std::string& name) const { return testing::ReadBytes(dir_ / name); }

  testing::TempDir dir_;
  SystemClock clock_;
};

TEST_F(DeliveriesTest, AddressesGoThroughTheFileAndTheBodyThroughStandardInput) {
  auto deliveries = Deliveries();
  std::atomic<int> attempts{0};
  deliveries->SetOnAttempt([&] { ++attempts; });
  deliveries->Send("r", 560, MakeChannelAlert(U("发现特价机票"), {U("第一行"), U("第二行")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  // One run for each address, side by side.
  ASSERT_EQ(Runs(), 2);
  EXPECT_EQ(attempts.load(), 1);
  std::set<std::string> configs;
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(Read("body." + std::to_string(n)), "第一行\n第二行");
    configs.insert(Read("config." + std::to_string(n)));
    const std::string args = Read("args." + std::to_string(n));
    EXPECT_EQ(args.find("tok"), std::string::npos) << "an address on the command line";
    EXPECT_NE(args.find("-t\n发现特价机票\n"), std::string::npos);
  }
  EXPECT_EQ(configs,
            (std::set<std::string>{"json://127.0.0.1:9/a\n", "ntfy://u:tok@example.com/b\n"}));
  const auto last = deliveries->LastDeliveries();
  ASSERT_EQ(last.size(), 2U);
  for (const auto& [address, delivery] : last) EXPECT_TRUE(delivery.sent);
  EXPECT_EQ(deliveries->TakeDelivered(), (std::vector<DeliveredAlert>{{"r", 560}}));
  EXPECT_TRUE(deliveries->TakeDelivered().empty());
}

TEST_F(DeliveriesTest, FiftyAlertsWaitAndTheOldestMakeRoom) {
  auto deliveries = Deliveries();
  deliveries->SetChannels({{U("json://127.0.0.1:9/a")}, false});
  testing::WriteBytes(dir_ / "hold", "");
  deliveries->Send("r0", 1, MakeChannelAlert(U("t"), {U("0")}));
  ASSERT_TRUE(WaitForFile("started.1"));
  for (int i = 1; i <= 60; ++i) {
    deliveries->Send("r" + std::to_string(i), 1, MakeChannelAlert(U("t"), {U(std::to_string(i))}));
  }
  EXPECT_EQ(deliveries->DroppedAlerts(), 10U);
  std::filesystem::remove(dir_ / "hold");
  ASSERT_TRUE(deliveries->WaitUntilIdle(60s));
  EXPECT_EQ(Runs(), 51);
  EXPECT_EQ(Read("body.1"), "0");
  EXPECT_EQ(Read("body.2"), "11");
  EXPECT_EQ(Read("body.51"), "60");
}

// One address fails: only it is tried again, the other never gets the alert twice, and each
// keeps its own outcome.
TEST_F(DeliveriesTest, OnlyTheAddressThatFailedIsTriedAgain) {
  DeliveryLimits limits;
  // One more try, however long a run takes: the next would come after the limit.
  limits.retry_waits = {100ms, 10s};
  limits.give_up_after = 5s;
  auto deliveries = Deliveries(limits);
  testing::WriteBytes(dir_ / "fail", "example.com\n");
  deliveries->Send("r", 560, MakeChannelAlert(U("t"), {U("x")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  int to_a = 0;
  int to_b = 0;
  for (int n = 1; n <= Runs(); ++n) {
    const std::string config = Read("config." + std::to_string(n));
    to_a += config == "json://127.0.0.1:9/a\n" ? 1 : 0;
    to_b += config == "ntfy://u:tok@example.com/b\n" ? 1 : 0;
  }
  EXPECT_EQ(to_a, 1);
  EXPECT_EQ(to_b, 2);
  EXPECT_EQ(Runs(), 3);
  const auto last = deliveries->LastDeliveries();
  EXPECT_TRUE(last.at("json://127.0.0.1:9/a").sent);
  const AddressDelivery& failed = last.at("ntfy://u:tok@example.com/b");
  EXPECT_FALSE(failed.sent);
  EXPECT_FALSE(failed.will_retry);
  EXPECT_EQ(failed.reason.ToUtf8(), "Apprise 退出码 1");
  EXPECT_EQ(deliveries->FailingRows(), std::vector<int>{2});
  // It reached a channel: the monitor may count it as sent.
  EXPECT_EQ(deliveries->TakeDelivered(), (std::vector<DeliveredAlert>{{"r", 560}}));
}

// A channel down for a while gets the alert once it is back; the waits between tries grow; a
// channel that stays down is given up at the limit, and nothing counts as delivered.
TEST_F(DeliveriesTest, RetriesWaitLongerEachTimeUntilTheLimit) {
  struct Case {
    const char* name;
    std::vector<const char*> exits;  // of the runs in turn
    int runs;
    bool delivered;
  };
  for (const Case& c : {Case{"back_at_the_third_try", {"1", "1", "0"}, 3, true},
                        Case{"down_past_the_limit", {"1", "1", "1", "1"}, 3, false}}) {
    SCOPED_TRACE(c.name);
    for (int n = 1; n <= 4; ++n) std::filesystem::remove(dir_ / ("exit." + std::to_string(n)));
    std::filesystem::remove(dir_ / "count");
    for (std::size_t i = 0; i < c.exits.size(); ++i) {
      testing::WriteBytes(dir_ / ("exit." + std::to_string(i + 1)), c.exits[i]);
    }
    DeliveryLimits limits;
    // The fourth try would come after the limit, however long a run takes.
    limits.retry_waits = {100ms, 300ms, 10s};
    limits.give_up_after = 5s;
    auto deliveries = Deliveries(limits);
    deliveries->SetChannels({{U("json://127.0.0.1:9/a")}, false});
    deliveries->Send("r", 560, MakeChannelAlert(U("t"), {U("x")}));
    ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
    EXPECT_EQ(Runs(), c.runs);
    const auto started = [&](int n) {
      return std::filesystem::last_write_time(dir_ / ("started." + std::to_string(n)));
    };
    EXPECT_GE(started(2) - started(1), 100ms);
    EXPECT_GE(started(3) - started(2), 300ms);
    EXPECT_EQ(deliveries->TakeDelivered().size(), c.delivered ? 1U : 0U);
    EXPECT_EQ(deliveries->LastDeliveries().begin()->second.sent, c.delivered);
    EXPECT_EQ(deliveries->FailingRows().empty(), c.delivered);
  }
}

// While a retry waits, the same fare again leaves it be, a lower one takes its place and goes at
// once, and the end of the bargain drops it.
TEST_F(DeliveriesTest, ANewerAlertReplacesAWaitingRetryAndTheBargainsEndDropsIt) {
  DeliveryLimits limits;
  limits.retry_waits = {60s};
  auto deliveries = Deliveries(limits);
  deliveries->SetChannels({{U("json://127.0.0.1:9/a")}, false});
  testing::WriteBytes(dir_ / "exit.1", "1");
  deliveries->Send("r", 560, MakeChannelAlert(U("t"), {U("560")}));
  ASSERT_TRUE(WaitForFile("started.1"));
  EXPECT_FALSE(deliveries->WaitUntilIdle(300ms)) << "the retry should wait";
  EXPECT_TRUE(deliveries->LastDeliveries().begin()->second.will_retry);
  deliveries->Send("r", 560, MakeChannelAlert(U("t"), {U("560 again")}));
  deliveries->Send("r", 550, MakeChannelAlert(U("t"), {U("550")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(Read("body.2"), "550");
  EXPECT_EQ(deliveries->TakeDelivered(), (std::vector<DeliveredAlert>{{"r", 550}}));

  testing::WriteBytes(dir_ / "exit.3", "1");
  deliveries->Send("s", 700, MakeChannelAlert(U("t"), {U("700")}));
  ASSERT_TRUE(WaitForFile("started.3"));
  deliveries->Withdraw("s");
  EXPECT_TRUE(deliveries->WaitUntilIdle(5s));
  EXPECT_FALSE(deliveries->LastDeliveries().begin()->second.will_retry);
  EXPECT_EQ(Runs(), 3);
}

TEST_F(DeliveriesTest, NothingRunsWithoutAnAddressAndClosingEndsARunningDelivery) {
  auto deliveries = Deliveries();
  deliveries->SetChannels({});
  EXPECT_FALSE(deliveries->HasAddresses());
  deliveries->Send("r", 1, MakeChannelAlert(U("t"), {U("nowhere")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  EXPECT_EQ(Runs(), 0);

  deliveries->SetChannels({{U("json://127.0.0.1:9/a")}, true});
  EXPECT_TRUE(deliveries->EveryAlert());
  testing::WriteBytes(dir_ / "hold", "");
  deliveries->Send("r", 1, MakeChannelAlert(U("t"), {U("held")}));
  ASSERT_TRUE(WaitForFile("started.1"));
  const auto closing = std::chrono::steady_clock::now();
  deliveries.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s) << "closing waited for Apprise";
}

}  // namespace
}  // namespace vellora
