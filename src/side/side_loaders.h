#pragma once

// The side panel's loaders: the notice and the friend links, read at start-up and on every tick
// of the notice timer, and the usage count, read once per start. Each runs on a thread of its
// own and writes labels only through the thread-safe Label.

#include <array>
#include <memory>

#include "platform/text.h"
#include "platform/ui.h"
#include "platform/detached_threads.h"
#include "side/side_state.h"

namespace vellora {

// What the loaders write. A loader thread holds a copy, and with it a share of every label and
// of the state, so a thread that outlives the window touches nothing freed: the labels of a
// closed window take its texts and show them nowhere.
struct SideContext {
  std::shared_ptr<Label> notice;                                       // 透明标签_公告内容
  std::array<std::shared_ptr<Label>, kFriendLinkCount> link_captions;  // 透明标签_友情链接1..4
  std::shared_ptr<Label> usage_count;  // 透明标签_软件使用次数
  std::shared_ptr<SideState> state;
  DetachedThreads threads;  // the loader threads, for their owner to wait for
};

// Shows the notice file's notice, or the fallback notice.
void LoadNotice(const SideContext& context);

// Shows the link file's captions and stores its URLs, caption n with slot n under one lock,
// so overlapping loads and clicks always see a caption beside its own URL.
void LoadFriendLinks(const SideContext& context);

// The notice timer's tick: the timer stopped, LoadNotice and LoadFriendLinks started on
// threads of their own, the timer given back its period (counting a whole period from now).
void RefreshNoticeAndLinks(const SideContext& context, Timer& notice_timer);

// Reads the counter page, shows "(first/second)" and returns it.
Text QueryUsageCount(const SideContext& context);

// The start-up loads, each on a thread of its own: RefreshNoticeAndLinks once, and
// QueryUsageCount with its text kept in UsageCountText. `notice_timer` must take periods from
// any thread.
void StartSideLoads(const SideContext& context, std::shared_ptr<Timer> notice_timer);

// Opens friend-link slot `number` (1 to 4); an empty slot or an address that is not a web
// address opens nothing.
void OpenFriendLink(const SideState& state, int number, Browser& browser);

}  // namespace vellora
