#include "script/say_list.h"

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

void TqvSayList::Stop() {
  stopped_ = true;
  nextLineTime_ = 0;
  Clear();
}

bool TqvSayList::IsFinished() const { return Empty() && IsDue(VrtNow()); }

bool TqvSayList::IsDue(TDateTime now) const { return nextLineTime_ <= now + kHalfMillisecond; }

void TqvSayList::SetSpeed(double factor) {
  const double old = speed_;
  speed_ = factor;
  if (started_ && !stopped_ && old != 0)
    nextLineTime_ = lastPollTime_ + factor * (nextLineTime_ - lastPollTime_) / old;
}

}  // namespace qv
