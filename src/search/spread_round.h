#pragma once

// Searching spread over the refresh interval: instead of every route back to back at the tick,
// each search (a route, or one date of a route searched on several) comes once an interval at a
// moment of its own. The interval is cut into as many slots as there are searches, and each
// comes at the start of its slot plus a random shift of up to a fifth of the slot, so that the
// requests keep no fixed rhythm.

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vellora {

class SpreadRound {
 public:
  using Steady = std::chrono::steady_clock::time_point;

  SpreadRound();
  explicit SpreadRound(std::uint32_t seed);

  // A round of the searches named by `searches`, in their order, from `start` over `interval`.
  // Rounds of no searches or no interval are not started. (Searches are known by name, so that
  // a list reloaded meanwhile still finds their routes; a route added later waits for the next
  // round.)
  void Start(Steady start, std::chrono::milliseconds interval, std::vector<std::string> searches);
  // Forgets the round: the next tick starts one afresh.
  void Reset();

  bool Started() const { return !due_.empty(); }
  std::chrono::milliseconds Interval() const { return interval_; }
  // Whether every search of the round has had its moment.
  bool Finished() const { return next_ >= due_.size(); }
  // The search whose moment is next, and that moment (while the round is not finished).
  const std::string& NextSearch() const { return searches_[next_]; }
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
  std::vector<std::string> searches_;
  std::vector<Steady> due_;
  std::size_t next_ = 0;
};

}  // namespace vellora
