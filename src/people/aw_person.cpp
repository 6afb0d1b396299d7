/*
 * Clears and copies a person record: the four remembered fields here, the avatar part through the
 * base class.
 */
#include "people/aw_person.h"

namespace qv {

void TqvAwPerson::Clear() {
  lookAway_ = false;
  validUntil_ = 0;
  minutesAbsent_ = 0;
  note_.clear();
  TqvAvatar::Clear();
}

void TqvAwPerson::Assign(const TqvLocation* source) {
  if (source == nullptr || source == this) return;
  TqvAvatar::Assign(source);
  // Null for a plain avatar, whose copy leaves the four fields as they were.
  if (auto* person = dynamic_cast<const TqvAwPerson*>(source)) {
    lookAway_ = person->lookAway_;
    validUntil_ = person->validUntil_;
    minutesAbsent_ = person->minutesAbsent_;
    note_ = person->note_;
  }
}

void TqvAwPerson::CopyFrom(const TqvAvatar* avatar) {
  // Clearing first would wipe a record copied onto itself.
  if (avatar == this) return;
  // With nullptr the record stays cleared.
  Clear();
  Assign(avatar);
}

}  // namespace qv
