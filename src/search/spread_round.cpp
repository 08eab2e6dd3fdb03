/*
 * Computes the moments of a spread round: Start gives each search an equal slot of the interval
 * plus a random shift within the slot's first fifth, and CatchUp moves the moments still to come
 * when the round falls behind.
 */
#include "search/spread_round.h"

namespace vellora {

SpreadMoments::SpreadMoments() : SpreadMoments(std::random_device{}()) {}

SpreadMoments::SpreadMoments(std::uint32_t seed) : random_(seed) {}

void SpreadMoments::Start(Steady start, std::chrono::milliseconds interval, std::size_t searches) {
  Reset();
  const auto count = static_cast<std::int64_t>(searches);
  if (count == 0 || interval <= std::chrono::milliseconds::zero()) return;
  start_ = start;
  interval_ = interval;
  // Example: 600000 ms over 4 searches gives 150 s slots, so the moments fall 0-30 s, 150-180 s,
  // 300-330 s and 450-480 s after start.
  slot_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval) / count;
  std::uniform_int_distribution<std::chrono::steady_clock::rep> shift(0, slot_.count() / 5);
  due_.reserve(searches);
  for (std::int64_t k = 0; k < count; ++k) {
    due_.push_back(start + slot_ * k + std::chrono::steady_clock::duration(shift(random_)));
  }
}

void SpreadMoments::Reset() {
  start_ = {};
  interval_ = std::chrono::milliseconds(0);
  slot_ = {};
  due_.clear();
  next_ = 0;
}

void SpreadMoments::CatchUp(Steady now) {
  if (Finished()) return;
  const auto late = now - due_[next_];
  if (late <= slot_) return;
  for (std::size_t i = next_; i < due_.size(); ++i) due_[i] += late;
  start_ += late;
}

}  // namespace vellora
