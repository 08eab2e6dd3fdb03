// The side loaders' threads: overlapping loads racing with clicks, and the count of threads
// that nobody joins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/detached_threads.h"
#include "side/side_files.h"
#include "side/side_loaders.h"
#include "support/http_server.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;

// Two link files that differ in every caption and URL, and two notices.
FriendLinkSet Links(char file) {
  FriendLinkSet links;
  for (std::size_t n = 0; n < links.size(); ++n) {
    const std::string number = std::to_string(n + 1);
    links[n] = {Text::FromGbk(std::string("caption ") + file + number),
                Text::FromGbk(std::string("http://") + file + ".example/" + number)};
  }
  return links;
}

std::string LinkFile(const FriendLinkSet& links) {
  std::string file = Text::FromUtf8("读取友情链接OK\r\n\r\n").Bytes();
  for (const FriendLink& link : links)
    file += link.caption.Bytes() + "," + link.url.Bytes() + "\r\n";
  return file;
}

std::string NoticeFile(char file) {
  return Text::FromUtf8("读取公告OK*").Bytes() + "notice " + file + "*";
}

// Answers link-file requests in pairs: each waits for its partner, so the two loads of a round
// are always in flight together; the first of a pair gets file A, the second file B.
class PairingServer {
 public:
  PairingServer() {
    server_.Routes().Get(
        "/qunar/link.txt", [this](const httplib::Request&, httplib::Response& res) {
          std::unique_lock lock(mutex_);
          const int ticket = arrived_++;
          changed_.notify_all();
          changed_.wait_for(lock, 10s, [&] { return arrived_ >= ticket / 2 * 2 + 2; });
          res.set_content(LinkFile(Links(ticket % 2 == 0 ? 'a' : 'b')), "text/plain");
        });
    server_.Routes().Get(
        "/qunar/note.txt", [this](const httplib::Request&, httplib::Response& res) {
          res.set_content(NoticeFile(notices_++ % 2 == 0 ? 'a' : 'b'), "text/plain");
        });
    server_.Start();
  }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  std::atomic<int> notices_{0};
  // Last, so it stops serving before what its handlers use goes.
  testing::HttpServer server_;
};

class OneTimeBrowser final : public Browser {
 public:
  void Open(const Text& url) override { opened = url; }
  std::optional<Text> opened;
};

// Whether `caption` and `url` came together from one file (or are both still empty).
bool SameFile(std::size_t n, const Text& caption, const Text& url) {
  if (caption.Empty() && url.Empty()) return true;
  for (char file : {'a', 'b'}) {
    if (Links(file)[n] == FriendLink{caption, url}) return true;
  }
  return false;
}

TEST(SideOverlapTest, CaptionNStaysBesideUrlNWhileLoadsRaceWithClicks) {
  PairingServer server;
  setenv("VELLORA_HOME_HOST", server.HostPort().c_str(), 1);

  SideContext context;
  context.notice = std::make_shared<MemoryLabel>();
  for (auto& caption : context.link_captions) caption = std::make_shared<MemoryLabel>();
  context.usage_count = std::make_shared<MemoryLabel>();
  context.state = std::make_shared<SideState>();

  std::atomic<bool> stop{false};
  std::mutex problems_mutex;
  std::vector<std::string> problems;
  const auto report = [&](std::string problem) {
    std::lock_guard lock(problems_mutex);
    if (problems.size() < 10) problems.push_back(std::move(problem));
  };
  // Clicks on the GUI thread's behalf: link n opens nothing yet, or URL n of one of the files.
  std::thread clicker([&] {
    OneTimeBrowser browser;
    while (!stop) {
      for (int n = 1; n <= kFriendLinkCount; ++n) {
        browser.opened.reset();
        OpenFriendLink(*context.state, n, browser);
        if (browser.opened && *browser.opened != Links('a')[n - 1].url &&
            *browser.opened != Links('b')[n - 1].url) {
          report("link " + std::to_string(n) + " opened " + browser.opened->Bytes());
        }
      }
    }
  });
  // Looks at captions and slots together, as no write can come between.
  std::thread observer([&] {
    while (!stop) {
      context.state->FriendLinkUrls.With([&](const std::array<Text, kFriendLinkCount>& slots) {
        for (std::size_t n = 0; n < slots.size(); ++n) {
          const Text caption = context.link_captions[n]->GetText();
          if (!SameFile(n, caption, slots[n])) {
            report("caption " + caption.Bytes() + " beside " + slots[n].Bytes());
          }
        }
      });
    }
  });

  {
    // However the rounds end, the clicker and the observer are stopped and joined before the
    // test goes on (or returns on a failed assertion).
    struct StopAndJoin {
      std::atomic<bool>& stop;
      std::thread& clicker;
      std::thread& observer;
      ~StopAndJoin() {
        stop = true;
        clicker.join();
        observer.join();
      }
    } stop_and_join{stop, clicker, observer};
    MemoryTimer timer(300000);
    for (int round = 0; round < 10; ++round) {
      RefreshNoticeAndLinks(context, timer);
      RefreshNoticeAndLinks(context, timer);
      ASSERT_TRUE(context.threads.WaitUntilNone(20s));
    }
  }

  EXPECT_TRUE(problems.empty()) << problems.front();
  const std::array<Text, kFriendLinkCount> slots = context.state->FriendLinkUrls.Get();
  for (std::size_t n = 0; n < slots.size(); ++n) {
    const Text caption = context.link_captions[n]->GetText();
    EXPECT_FALSE(slots[n].Empty());
    EXPECT_TRUE(SameFile(n, caption, slots[n])) << caption << " beside " << slots[n];
  }
  for (const Text& notice : static_cast<MemoryLabel&>(*context.notice).History()) {
    EXPECT_TRUE(notice == Text::FromGbk("notice a") || notice == Text::FromGbk("notice b"))
        << notice;
  }
  unsetenv("VELLORA_HOME_HOST");
}

TEST(DetachedThreadsTest, WaitsForThreadsStartedByItsThreads) {
  DetachedThreads threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  threads.Start([threads, released, held = std::move(held)] {
    threads.Start([released] { released.wait(); });
  });
  EXPECT_FALSE(threads.WaitUntilNone(50ms));
  release.set_value();
  ASSERT_TRUE(threads.WaitUntilNone(20s));
  // What a body held is gone by the time its thread counts as ended.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vellora
