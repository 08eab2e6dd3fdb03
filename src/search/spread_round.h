#pragma once

// Searching spread over the refresh interval: instead of every route back to back at the tick,
// each search (a route, or one date of a route searched on several) comes once an interval at a
// moment of its own. The interval is cut into as many slots as there are searches, and each
// comes at the start of its slot plus a random shift of up to a fifth of the slot, so that the
// requests keep no fixed rhythm.

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace vellora {

// The moments of a round, by the searches' places in it.
class SpreadMoments {
 public:
  using Steady = std::chrono::steady_clock::time_point;

  SpreadMoments();
  explicit SpreadMoments(std::uint32_t seed);

  // A round of `count` searches from `start` over `interval`. Rounds of no searches or no
  // interval are not started.
  void Start(Steady start, std::chrono::milliseconds interval, std::size_t count);
  // Forgets the round: the next tick starts one afresh.
  void Reset();

  bool Started() const { return !due_.empty(); }
  std::chrono::milliseconds Interval() const { return interval_; }
  // Whether every search of the round has had its moment.
  bool Finished() const { return next_ >= due_.size(); }
  // The place of the search whose moment is next, and that moment (while the round is not
  // finished).
  std::size_t Next() const { return next_; }
  Steady NextDue() const { return due_[next_]; }
  // The next search has had its moment.
  void Advance() { ++next_; }
  // Whether the next search is the round's first.
  bool AtFirst() const { return next_ == 0; }
  // The end of the round, where the next one starts.
  Steady End() const { return start_ + interval_; }
  // When the next moment is more than a slot behind `now` (the machine slept, a search took
  // long, quiet hours ended), the rest of the round moves by the delay, so the searches
  // still come a slot apart instead of all at once.
  void CatchUp(Steady now);

 private:
  std::mt19937 random_;
  Steady start_{};
  std::chrono::milliseconds interval_{0};
  std::chrono::steady_clock::duration slot_{};
  std::vector<Steady> due_;
  std::size_t next_ = 0;
};

// A round of searches known by `Search`, a value that names a search well enough to find its
// route again in a list reloaded meanwhile; a route added later waits for the next round.
template <typename Search>
class SpreadRound : public SpreadMoments {
 public:
  using SpreadMoments::SpreadMoments;

  // A round of `searches`, in their order, from `start` over `interval`.
  void Start(Steady start, std::chrono::milliseconds interval, std::vector<Search> searches) {
    SpreadMoments::Start(start, interval, searches.size());
    searches_ = Started() ? std::move(searches) : std::vector<Search>();
  }
  void Reset() {
    SpreadMoments::Reset();
    searches_.clear();
  }
  // The search whose moment is next (while the round is not finished).
  const Search& NextSearch() const { return searches_[Next()]; }

 private:
  std::vector<Search> searches_;
};

}  // namespace vellora
