// TqvAwPerson: an avatar record with what the bot remembers about the person
// beyond the platform's facts: whether to turn its back on it, until when the
// record counts, how long the person has been away and a note. Watch, chase,
// eject and follow targets, message destinations and the script's event
// persons use it.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "people/avatar.h"

namespace qv {

class TqvAwPerson : public TqvAvatar {
 public:
  TqvAwPerson() = default;

  // The four fields, then the avatar part.
  void Clear() override;
  // The avatar part; the four fields only from another TqvAwPerson.
  void Assign(const TqvLocation* source) override;
  // Clear, then Assign: a plain avatar leaves the four fields empty.
  void CopyFrom(const TqvAvatar* avatar);

  bool GetLookAway() const { return lookAway_; }
  void SetLookAway(bool flag) { lookAway_ = flag; }
  TDateTime GetValidUntil() const { return validUntil_; }
  void SetValidUntil(TDateTime time) { validUntil_ = time; }
  // Whole minutes since the person left; -1 while present.
  std::int32_t GetMinutesAbsent() const { return minutesAbsent_; }
  void SetMinutesAbsent(std::int32_t minutes) { minutesAbsent_ = minutes; }
  const std::string& GetNote() const { return note_; }
  void SetNote(const std::string& note) { note_ = note; }

 private:
  bool lookAway_ = false;
  TDateTime validUntil_ = 0;
  std::int32_t minutesAbsent_ = 0;
  std::string note_;
};

}  // namespace qv
