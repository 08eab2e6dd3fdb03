#pragma once

// Searching spread over the refresh interval: instead of every route back to back at the tick,
// each route is searched once an interval at a moment of its own. The interval is cut into as
// many slots as there are routes, and each route comes at the start of its slot plus a random
// shift of up to a fifth of the slot, so that the requests keep no fixed rhythm.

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

  // A round of the routes named by `routes`, in their order, from `start` over `interval`.
  // Rounds of no routes or no interval are not started. (Routes are known by name, so that a
  // list reloaded meanwhile still finds them; a route added later waits for the next round.)
  void Start(Steady start, std::chrono::milliseconds interval, std::vector<std::string> routes);
  // Forgets the round: the next tick starts one afresh.
  void Reset();

  bool Started() const { return !due_.empty(); }
  std::chrono::milliseconds Interval() const { return interval_; }
  // Whether every route of the round has had its moment.
  bool Finished() const { return next_ >= due_.size(); }
  // The route whose moment is next, and that moment (while the round is not finished).
  const std::string& NextRoute() const { return routes_[next_]; }
  Steady NextDue() const { return due_[next_]; }
  // The next route has had its moment.
  void Advance() { ++next_; }
  // Whether the next route is the round's first.
  bool AtFirst() const { return next_ == 0; }
  // The end of the round, where the next one starts.
  Steady End() const { return start_ + interval_; }
  // When the next moment is more than a slot behind `now` (the machine slept, a search took
  // long, quiet hours ended), the rest of the round moves by the delay, so the routes still
  // come a slot apart instead of all at once.
  void CatchUp(Steady now);

 private:
  std::mt19937 random_;
  Steady start_{};
  std::chrono::milliseconds interval_{0};
  std::chrono::steady_clock::duration slot_{};
  std::vector<std::string> routes_;
  std::vector<Steady> due_;
  std::size_t next_ = 0;
};

}  // namespace vellora
