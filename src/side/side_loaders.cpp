/*
 * Reads the notice, the friend-link file and the counter page, then puts what they show on the
 * shared labels and state. StartSideLoads runs RefreshNoticeAndLinks and QueryUsageCount on
 * threads from context.threads. RefreshNoticeAndLinks in turn starts LoadNotice and
 * LoadFriendLinks on threads of their own.
 */
#include "side/side_loaders.h"

#include <utility>

#include "side/side_files.h"

namespace vellora {

void LoadNotice(const SideContext& context) {
  context.notice->SetText(NoticeOfFile(ReadSideFile(NoticeFileUrl())));
}

void LoadFriendLinks(const SideContext& context) {
  const FriendLinkSet links = FriendLinksOfFile(ReadSideFile(FriendLinkFileUrl()));
  context.state->FriendLinkUrls.With([&](std::array<Text, kFriendLinkCount>& slots) {
    for (std::size_t n = 0; n < links.size(); ++n) {
      context.link_captions[n]->SetText(links[n].caption);
      slots[n] = links[n].url;
    }
  });
}

void RefreshNoticeAndLinks(const SideContext& context, Timer& notice_timer) {
  const int period = notice_timer.Period();
  // Setting the period to zero and back restarts the timer, so the next tick comes one whole
  // period after this load.
  notice_timer.SetPeriod(0);
  // Each lambda copies the context, and with it shares of the labels and the state.
  context.threads.Start([context] { LoadNotice(context); });
  context.threads.Start([context] { LoadFriendLinks(context); });
  notice_timer.SetPeriod(period);
}

Text QueryUsageCount(const SideContext& context) {
  const Text text = UsageCountOfPage(ReadSideFile(CounterPageUrl()));
  context.usage_count->SetText(text);
  return text;
}

void StartSideLoads(const SideContext& context, std::shared_ptr<Timer> notice_timer) {
  context.threads.Start([context, notice_timer = std::move(notice_timer)] {
    RefreshNoticeAndLinks(context, *notice_timer);
  });
  context.threads.Start([context] { context.state->UsageCountText.Set(QueryUsageCount(context)); });
}

void OpenFriendLink(const SideState& state, int number, Browser& browser) {
  // Numbers outside 1 to 4 open nothing.
  if (number < 1 || number > kFriendLinkCount) return;
  const Text url = state.FriendLinkUrls.Get()[static_cast<std::size_t>(number - 1)];
  if (OpensInBrowser(url)) browser.Open(url);
}

}  // namespace vellora
