// The delivery queue with a stand-in for Apprise: a script that keeps what it was given, waits
// while a "hold" file exists, and exits with the code its attempt's "exit.N" file names.

#include "notify/channel_deliveries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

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
    testing::WriteScript(dir_ / "apprise",
                         "d='" + d +
                             "'\n"
                             "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
                             "echo $n > \"$d/count\"\n"
                             "printf '%s\\n' \"$@\" > \"$d/args.$n\"\n"
                             "cat > \"$d/body.$n\"\n"
                             "cat <&3 > \"$d/config.$n\"\n"
                             "touch \"$d/started.$n\"\n"
                             "while [ -e \"$d/hold\" ]; do sleep 0.02; done\n"
                             "exit $(cat \"$d/exit.$n\" 2>/dev/null || echo 0)\n");
  }

  std::unique_ptr<ChannelDeliveries> Deliveries(DeliveryLimits limits = {}) {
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
  deliveries->Send(MakeChannelAlert(U("发现特价机票"), {U("第一行"), U("第二行")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  EXPECT_EQ(Runs(), 1);
  EXPECT_EQ(attempts.load(), 1);
  EXPECT_EQ(Read("body.1"), "第一行\n第二行");
  EXPECT_EQ(Read("config.1"), "json://127.0.0.1:9/a\nntfy://u:tok@example.com/b\n");
  const std::string args = Read("args.1");
  EXPECT_EQ(args.find("tok"), std::string::npos) << "an address on the command line";
  EXPECT_NE(args.find("-t\n发现特价机票\n"), std::string::npos);
  const auto last = deliveries->LastDeliveries();
  ASSERT_EQ(last.size(), 2U);
  for (const auto& [address, delivery] : last) EXPECT_TRUE(delivery.sent);
}

TEST_F(DeliveriesTest, FiftyAlertsWaitAndTheOldestMakeRoom) {
  auto deliveries = Deliveries();
  testing::WriteBytes(dir_ / "hold", "");
  deliveries->Send(MakeChannelAlert(U("t"), {U("0")}));
  ASSERT_TRUE(WaitForFile("started.1"));
  for (int i = 1; i <= 60; ++i) {
    deliveries->Send(MakeChannelAlert(U("t"), {U(std::to_string(i))}));
  }
  EXPECT_EQ(deliveries->DroppedAlerts(), 10U);
  std::filesystem::remove(dir_ / "hold");
  ASSERT_TRUE(deliveries->WaitUntilIdle(60s));
  EXPECT_EQ(Runs(), 51);
  EXPECT_EQ(Read("body.1"), "0");
  EXPECT_EQ(Read("body.2"), "11");
  EXPECT_EQ(Read("body.51"), "60");
}

TEST_F(DeliveriesTest, AFailedDeliveryIsTriedOnceMoreAfterItsPause) {
  auto deliveries = Deliveries({30s, 300ms, 50});
  // The first alert fails, then its retry goes; the second fails twice and is given up.
  testing::WriteBytes(dir_ / "exit.1", "1");
  deliveries->Send(MakeChannelAlert(U("t"), {U("first")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(Read("body.2"), "first");
  EXPECT_GE(std::filesystem::last_write_time(dir_ / "started.2") -
                std::filesystem::last_write_time(dir_ / "started.1"),
            300ms);
  EXPECT_TRUE(deliveries->LastDeliveries().begin()->second.sent);

  testing::WriteBytes(dir_ / "exit.3", "1");
  testing::WriteBytes(dir_ / "exit.4", "2");
  deliveries->Send(MakeChannelAlert(U("t"), {U("second")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Runs(), 4);
  EXPECT_EQ(deliveries->Attempts(), 4U);
  const AddressDelivery last = deliveries->LastDeliveries().begin()->second;
  EXPECT_FALSE(last.sent);
  EXPECT_EQ(last.reason.ToUtf8(), "Apprise 退出码 2");
}

TEST_F(DeliveriesTest, NothingRunsWithoutAnAddressAndClosingEndsARunningDelivery) {
  auto deliveries = Deliveries();
  deliveries->SetChannels({});
  EXPECT_FALSE(deliveries->HasAddresses());
  deliveries->Send(MakeChannelAlert(U("t"), {U("nowhere")}));
  ASSERT_TRUE(deliveries->WaitUntilIdle(20s));
  EXPECT_EQ(Runs(), 0);

  deliveries->SetChannels({{U("json://127.0.0.1:9/a")}, true});
  EXPECT_TRUE(deliveries->EveryAlert());
  testing::WriteBytes(dir_ / "hold", "");
  deliveries->Send(MakeChannelAlert(U("t"), {U("held")}));
  ASSERT_TRUE(WaitForFile("started.1"));
  const auto closing = std::chrono::steady_clock::now();
  deliveries.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s) << "closing waited for Apprise";
}

}  // namespace
}  // namespace vellora
