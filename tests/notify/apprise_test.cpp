// Alerts through the real Apprise program to servers of the test's own on 127.0.0.1: a JSON
// webhook, a mail server, and a server that takes the connection and never answers.

#include "notify/apprise.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notify/channel_alert.h"
#include "notify/channel_deliveries.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/child_process.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/webhook.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;

// Converts UTF-8 test text to Text; every address, alert line and expected status goes through it.
Text U(const std::string& utf8) { return Text::FromUtf8(utf8); }

constexpr char kApprise[] = "apprise";
// Planted in addresses so the tests can search reasons and command lines for this exact text; it
// must not occur there by any other route.
constexpr char kPassword[] = "Pw7secretQ";

// What a fare alert looks like, with text a page could plant: markup and an ampersand.
ChannelAlert FareAlert() {
  // The mail test splits the body on newlines and looks for each line in the mail, so these lines
  // carry the markup, quotes and ampersands that must come through as literal text.
  return MakeChannelAlert(
      U("发现特价机票"),
      {U("监控航线: 北京-上海"), U("出发日期: 2027-01-20"), U("实际价格: ￥560 <b>x</b> & \"y\""),
       U("发现时间: 09:05:03"), U("http://127.0.0.1/list?a=1&b=%E5%8C%97")});
}

// Every process's command line, as any local user can read it.
std::string AllCommandLines() {
  std::string all;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return all;
  while (const dirent* entry = ::readdir(proc)) {
    // Only entries whose name begins with 1 to 9 are process directories; names such as "self" are
    // skipped.
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    // Arguments in cmdline are separated by NUL bytes, which a plain substring search still sees
    // through; a process that has vanished yields an empty stream and adds nothing.
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    all += '\n';
  }
  ::closedir(proc);
  return all;
}

TEST(AppriseTest, AWebhookGetsTheExactTitleAndBody) {
  testing::Webhook hook;
  const ChannelAlert alert = FareAlert();
  const AppriseOutcome outcome = RunApprise(kApprise, {U(hook.Address("/fares"))}, alert, 30s);
  ASSERT_TRUE(outcome.sent) << outcome.reason.ToUtf8();
  // The webhook receives on its own, so the test waits up to 5 seconds for the one post.
  ASSERT_TRUE(hook.WaitForPosts(1, 5s));
  const testing::Webhook::Post post = hook.Posts()[0];
  EXPECT_EQ(post.path, "/fares");
  // The expected text is the title encoded as Python's JSON encoder writes it, so the escaping of
  // markup, ampersand and quotes must match byte for byte.
  EXPECT_NE(post.body.find("\"title\": " + testing::PythonJsonString(alert.title.ToUtf8())),
            std::string::npos)
      << post.body;
  EXPECT_NE(post.body.find("\"message\": " + testing::PythonJsonString(alert.body.ToUtf8())),
            std::string::npos)
      << post.body;
}

TEST(AppriseTest, AMailServerGetsTheMail) {
  testing::TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  testing::Child sink({"/usr/bin/python3", SMTP_SINK, (dir / "mail.txt").string()}, {}, fds[1]);
  ::close(fds[1]);
  const std::string ready = testing::ReadLineAndClose(fds[0]);
  // rfind from position 0 checks only the start: the sink's first line must be "ready " followed
  // by its port.
  ASSERT_EQ(ready.rfind("ready ", 0), 0U) << "python3-aiosmtpd missing?";
  const std::string address =
      "mailto://127.0.0.1:" + ready.substr(6) + "?from=vellora@example.com&to=me@example.com";
  const ChannelAlert alert = FareAlert();
  const AppriseOutcome outcome = RunApprise(kApprise, {U(address)}, alert, 30s);
  ASSERT_TRUE(outcome.sent) << outcome.reason.ToUtf8();
  std::string mail;
  // Polls every 20 ms, up to 250 times (5 seconds), until the sink has written its end marker.
  for (int i = 0; i < 250 && mail.find("--end--") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    mail = testing::ReadBytes(dir / "mail.txt");
  }
  EXPECT_NE(mail.find("To: me@example.com\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Subject: 发现特价机票\n"), std::string::npos) << mail;
  // Each line of the alert, markup as literal text.
  std::string body = alert.body.ToUtf8();
  // For the last line find gives npos, min clamps it to the size, and start = end + 1 then ends
  // the loop.
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    EXPECT_NE(mail.find(body.substr(start, end - start)), std::string::npos)
        << body.substr(start, end - start) << "\n"
        << mail;
    start = end + 1;
  }
}

TEST(AppriseTest, ADryRunRefusesAnUnreadableAddressWithItsSecretsMasked) {
  testing::Webhook hook;
  // CheckWithApprise is a dry run: a readable address reports sent, yet the webhook must receive
  // nothing.
  const AppriseOutcome good = CheckWithApprise(kApprise, U(hook.Address("/x")), 30s);
  EXPECT_TRUE(good.sent) << good.reason.ToUtf8();
  EXPECT_TRUE(hook.Posts().empty()) << "a dry run sends nothing";

  // One unknown scheme and one json address with no host; each must fail with Apprise's
  // "Unparseable" reason and no password in it.
  for (const std::string& address : {std::string("nosuch://user:") + kPassword + "@host/path",
                                     std::string("json://user:") + kPassword + "@"}) {
    const AppriseOutcome bad = CheckWithApprise(kApprise, U(address), 30s);
    EXPECT_FALSE(bad.sent);
    const std::string reason = bad.reason.ToUtf8();
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find(kPassword), std::string::npos) << "the reason shows the password";
    EXPECT_NE(reason.find("Unparseable"), std::string::npos) << reason;
  }
}

TEST(AppriseTest, AFailedDeliverySaysWhy) {
  const AppriseOutcome outcome = RunApprise(
      kApprise, {U(std::string("json://u:") + kPassword + "@127.0.0.1:9/x")}, FareAlert(), 30s);
  EXPECT_FALSE(outcome.sent);
  const std::string reason = outcome.reason.ToUtf8();
  EXPECT_NE(reason.find("Connection error"), std::string::npos) << reason;
  EXPECT_EQ(reason.find(kPassword), std::string::npos);
}

// A server that takes the request and never answers is ended at the limit; the password of its
// address shows in no command line while Apprise runs, nor in the reason; the next alert still
// goes out.
TEST(AppriseTest, AHungChannelIsEndedAtTheLimitAndItsSecretStaysHidden) {
  testing::RawHttpServer hung(testing::RawHttpServer::NeverAnswers());
  testing::Webhook hook;
  const std::string secret_address = "json://vellora:" + std::string(kPassword) +
                                     "@127.0.0.1:" + std::to_string(hung.Port()) + "/hook?rto=60";
  SystemClock clock;
  DeliveryLimits limits;
  limits.time_limit = 3s;
  ChannelDeliveries deliveries(kApprise, clock, limits);
  deliveries.SetChannels({{U(secret_address)}, false});
  // Send returns before delivery ends; the test then watches the hung server rather than the call.
  deliveries.Send("r", 560, FareAlert());

  // The command lines are read only once the server holds the request, so Apprise is running at
  // that moment.
  ASSERT_TRUE(hung.WaitForRequests(1, 20s)) << "Apprise never reached the server";
  const std::string lines = AllCommandLines();
  EXPECT_NE(lines.find("apprise"), std::string::npos) << "Apprise should be running now";
  EXPECT_EQ(lines.find(kPassword), std::string::npos) << "the password is on a command line";

  // Polls every 20 ms, up to 10 seconds, for the attempt to be counted after the limit ends it.
  for (int i = 0; i < 500 && deliveries.Attempts() == 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(deliveries.Attempts(), 1U);
  const auto last = deliveries.LastDeliveries();
  ASSERT_EQ(last.size(), 1U);
  const AddressDelivery& delivery = last.begin()->second;
  EXPECT_FALSE(delivery.sent);
  // The reason quotes the 3-second limit set above.
  EXPECT_EQ(delivery.reason.ToUtf8(), "超过 3 秒未完成,已终止");
  // The server seeing the connection closed shows the Apprise process was ended, not left running.
  EXPECT_TRUE(hung.WaitForPeerCloses(1, 5s)) << "Apprise outlived its limit";

  // The next alert, to a channel that answers, arrives.
  deliveries.SetChannels({{U(hook.Address("/next"))}, false});
  deliveries.Send("s", 560, MakeChannelAlert(U("发现特价机票"), {U("next")}));
  ASSERT_TRUE(hook.WaitForPosts(1, 20s));
  EXPECT_EQ(hook.Posts()[0].path, "/next");
}

TEST(AppriseTest, TheConfigurationFileIsGoneOnceApprisePassedIt) {
  testing::Webhook hook;
  const std::filesystem::path private_dir = PrivateTempDirectory();
  ASSERT_FALSE(private_dir.empty());
  const auto count = [&] {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(private_dir)) {
      // Only files named with the "apprise-" prefix are counted, so equal counts mean the file
      // written for Apprise was removed after the run.
      if (entry.path().filename().string().rfind("apprise-", 0) == 0) ++files;
    }
    return files;
  };
  const int before = count();
  ASSERT_TRUE(RunApprise(kApprise, {U(hook.Address("/x"))}, FareAlert(), 30s).sent);
  EXPECT_EQ(count(), before);
}

// An address Apprise cannot read fails on its own, with Apprise's reason, while the one beside
// it gets the alert once, even when the unreadable one is tried again.
TEST(AppriseTest, AnAddressAppriseCannotReadFailsAloneWithItsReason) {
  testing::Webhook hook;
  const std::string bad = std::string("nosuch://user:") + kPassword + "@host/path";
  SystemClock clock;
  DeliveryLimits limits;
  // Short retry wait and give-up time, so the unreadable address's retry ends well within the idle
  // wait.
  limits.retry_waits = {50ms};
  limits.give_up_after = 80ms;
  ChannelDeliveries deliveries(kApprise, clock, limits);
  deliveries.SetChannels({{U(hook.Address("/fares")), U(bad)}, false});
  deliveries.Send("r", 560, FareAlert());
  ASSERT_TRUE(deliveries.WaitUntilIdle(60s));
  // One post despite the retry: the address that succeeded is not sent again.
  EXPECT_EQ(hook.Posts().size(), 1U);
  const auto last = deliveries.LastDeliveries();
  // LastDeliveries is keyed by the address string as given.
  EXPECT_TRUE(last.at(hook.Address("/fares")).sent);
  const AddressDelivery& failed = last.at(bad);
  EXPECT_FALSE(failed.sent);
  const std::string reason = failed.reason.ToUtf8();
  EXPECT_NE(reason.find("Unparseable"), std::string::npos) << reason;
  EXPECT_EQ(reason.find(kPassword), std::string::npos);
  // The bad address is second in the list, so failing rows are counted from 1 here.
  EXPECT_EQ(deliveries.FailingRows(), std::vector<int>{2});
}

// The address reaches Apprise without any file: a temporary directory that another user took
// (or that cannot be used at all) changes nothing, and nothing is left in it.
TEST(AppriseTest, TheAddressNeedsNoTemporaryDirectory) {
  testing::Webhook hook;
  testing::TempDir temp;
  // A directory with the name this user would take, made with every permission set, stands for one
  // another user created first.
  const std::filesystem::path taken = temp / ("vellora-" + std::to_string(::getuid()));
  std::filesystem::create_directory(taken);
  std::filesystem::permissions(taken, std::filesystem::perms::all);
  // The "temp" variable is saved here and restored after the run so other tests see it unchanged.
  const char* saved = std::getenv("temp");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("temp", temp.Path().c_str(), 1);
  const AppriseOutcome outcome = RunApprise(kApprise, U(hook.Address("/x")), FareAlert(), 30s);
  if (before) {
    ::setenv("temp", before->c_str(), 1);
  } else {
    ::unsetenv("temp");
  }
  EXPECT_TRUE(outcome.sent) << outcome.reason.ToUtf8();
  // The taken directory stays empty and the temp directory holds only it, a count of 1, so nothing
  // was written there.
  EXPECT_TRUE(std::filesystem::is_empty(taken));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace vellora
