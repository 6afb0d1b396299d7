#include "script/say_list.h"

#include <utility>

#include "core/dates.h"
#include "people/avatar.h"

namespace qv {

namespace {

// Date-times carry milliseconds; half of one absorbs the rounding of the
// day fractions, so a wait of exactly n seconds ends after exactly n seconds.
constexpr double kHalfMillisecond = 0.5 / 86400000.0;

}  // namespace

TqvSayList::TqvSayList() : person_(std::make_unique<TqvAvatar>()) {}

TqvSayList::~TqvSayList() {
  if (!OnDone) return;
  try {
    OnDone(*this);
  } catch (...) {
    // The list is going away whatever the handler does.
  }
}

bool TqvSayList::PopDueLine(TqvSayKind kind, std::string& line) {
  line.clear();
  if (stopped_ || kind != kind_) return false;
  const TDateTime now = VrtNow();
  lastPollTime_ = now;
  if (!IsDue(now) || Empty()) return false;
  started_ = true;
  line = Strings(0);
  Delete(0);
  nextLineTime_ = now + static_cast<double>(line.size()) / 11.0 * speed_ / kSecondsPerDay;
  return true;
}

bool TqvSayList::TakeLine(TqvSayKind kind, std::string& line, std::size_t& start) {
  start = 0;
  if (!hasUnsent_ || stopped_ || kind != kind_) return PopDueLine(kind, line);
  hasUnsent_ = false;
  line = std::move(unsent_);
  unsent_.clear();
  start = unsentStart_;
  return true;
}

void TqvSayList::KeepUnsent(std::string line, std::size_t start) {
  // Stopped while its line was sent (a report may run the script): the rest goes too.
  if (stopped_) return;
  unsent_ = std::move(line);
  unsentStart_ = start;
  hasUnsent_ = true;
}

void TqvSayList::Stop() {
  stopped_ = true;
  nextLineTime_ = 0;
  Clear();
  unsent_.clear();
  hasUnsent_ = false;
}

bool TqvSayList::IsFinished() const { return Empty() && !hasUnsent_ && IsDue(VrtNow()); }

bool TqvSayList::IsDue(TDateTime now) const { return nextLineTime_ <= now + kHalfMillisecond; }

void TqvSayList::SetSpeed(double factor) {
  const double old = speed_;
  speed_ = factor;
  if (started_ && !stopped_ && old != 0)
    nextLineTime_ = lastPollTime_ + factor * (nextLineTime_ - lastPollTime_) / old;
}

}  // namespace qv
