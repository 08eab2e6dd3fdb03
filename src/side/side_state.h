#pragma once

// The side subsystem's share of the program-wide state. Loader threads write it while the GUI
// thread reads it, so every item is guarded.

#include <array>
#include <mutex>
#include <utility>

#include "platform/text.h"

namespace vellora {

inline constexpr int kFriendLinkCount = 4;

// A value that one thread replaces while others read it: a reader gets the old or the new value
// whole, never a mixture or a released one.
template <typename T>
class Guarded {
 public:
  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `visit` on the value while every other reader and writer waits, so what it does
  // besides (showing a caption beside its URL) lands in the same order as the changes.
  template <typename Visit>
  void With(Visit&& visit) {
    std::lock_guard lock(mutex_);
    visit(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct SideState {
  // Slot n - 1 holds the URL that friend-link label n opens; all empty until the first load.
  Guarded<std::array<Text, kFriendLinkCount>> FriendLinkUrls;
  // The text the usage counter showed; empty until it has read its page.
  Guarded<Text> UsageCountText;
};

}  // namespace vellora
