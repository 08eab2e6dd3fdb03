#include "search/spread_round.h"

#include <utility>

namespace vellora {

SpreadRound::SpreadRound() : SpreadRound(std::random_device{}()) {}

SpreadRound::SpreadRound(std::uint32_t seed) : random_(seed) {}

void SpreadRound::Start(Steady start, std::chrono::milliseconds interval,
                        std::vector<std::string> searches) {
  Reset();
  const auto count = static_cast<std::int64_t>(searches.size());
  if (count == 0 || interval <= std::chrono::milliseconds::zero()) return;
  start_ = start;
  interval_ = interval;
  slot_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval) / count;
  std::uniform_int_distribution<std::chrono::steady_clock::rep> shift(0, slot_.count() / 5);
  searches_ = std::move(searches);
  due_.reserve(searches_.size());
  for (std::int64_t k = 0; k < count; ++k) {
    due_.push_back(start + slot_ * k + std::chrono::steady_clock::duration(shift(random_)));
  }
}

void SpreadRound::Reset() {
  start_ = {};
  interval_ = std::chrono::milliseconds(0);
  slot_ = {};
  searches_.clear();
  due_.clear();
  next_ = 0;
}

void SpreadRound::CatchUp(Steady now) {
  if (Finished()) return;
  const auto late = now - due_[next_];
  if (late <= slot_) return;
  for (std::size_t i = next_; i < due_.size(); ++i) due_[i] += late;
  start_ += late;
}

}  // namespace vellora
