#include "people/avatar.h"

#include <new>

#include "core/dates.h"
#include "core/geometry.h"
#include "core/slab_pool.h"
#include "core/text.h"

namespace qv {

namespace {

// The block starts on a line; the record as far into it as puts kHotStart on
// a line.
constexpr std::size_t kRecordOffset = (TqvAvatar::kLine - TqvAvatar::kHotStart % TqvAvatar::kLine) % TqvAvatar::kLine;
constexpr std::align_val_t kBlockAlignment{TqvAvatar::kLine};

// A register's records come from a pool of their own, one beside the other:
// the records a bot files in a row (everyone present as it enters) then share
// a few pages, not one page each among whatever else was made at the time,
// and a round of moves touches far fewer pages.
struct alignas(TqvAvatar::kLine) RecordBlock {
  unsigned char bytes[sizeof(TqvAvatar) + kRecordOffset];
};

}  // namespace

void* TqvAvatar::operator new(std::size_t size) {
  // Only the register's own records; a larger kind of person is made alone.
  void* block = kSlabPoolsOn && size == sizeof(TqvAvatar) ? PoolOf<RecordBlock>().Allocate()
                                                          : ::operator new(size + kRecordOffset, kBlockAlignment);
  return static_cast<char*>(block) + kRecordOffset;
}

void TqvAvatar::operator delete(void* record, std::size_t size) noexcept {
  if (record == nullptr) return;
  void* block = static_cast<char*>(record) - kRecordOffset;
  if (kSlabPoolsOn && size == sizeof(TqvAvatar))
    PoolOf<RecordBlock>().Free(block);
  else
    ::operator delete(block, kBlockAlignment);
}

TqvAvatar::TqvAvatar() : TqvLocation(&doubles_), registrationTime_(VrtNow()) {}

TqvAvatar::TqvAvatar(bool crewFlag) : TqvAvatar() { crewFlag_ = crewFlag; }

std::unique_ptr<TqvAvatar> TqvAvatar::CreateFull(std::int32_t session, std::uint8_t state, const std::string& world,
                                                 const std::string& name, std::int32_t avatarNumber,
                                                 std::int32_t gesture, std::int32_t ns, std::int32_t we,
                                                 std::int32_t altitude, std::int32_t yaw, std::int32_t tilt) {
  auto a = std::make_unique<TqvAvatar>();
  a->SetPositionRotations(ns, we, altitude, yaw, tilt, 0);
  a->SetWorld(world);
  a->session_ = session;
  a->state_ = state;
  a->avatarNumber_ = avatarNumber;
  a->gesture_ = gesture;
  a->SetName(name);
  TDateTime now = VrtNow();
  a->lastLineTime_ = now;
  a->registrationTime_ = now;
  return a;
}

std::unique_ptr<TqvAvatar> TqvAvatar::CreateFromEvent(std::int32_t session, std::uint8_t state,
                                                      const std::string& world, const std::string& name,
                                                      std::int32_t avatarNumber, std::int32_t gesture,
                                                      std::int32_t ns, std::int32_t we, std::int32_t altitude,
                                                      std::int32_t yaw, std::int32_t tilt,
                                                      const std::string& universe, std::int32_t citizen,
                                                      std::int32_t privilege, std::int32_t address,
                                                      std::int32_t browserBuild) {
  auto a = CreateFull(session, state, world, name, avatarNumber, gesture, ns, we, altitude, yaw, tilt);
  a->universe_ = universe;
  a->citizen_ = citizen;
  a->privilege_ = privilege;
  a->address_ = address;
  a->browserBuild_ = browserBuild;
  return a;
}

void TqvAvatar::Clear() {
  SetKind(TqvAvatarKind::None);
  crewFlag_ = false;
  // The state byte stays: the next avatar event sets it.
  session_ = citizen_ = privilege_ = address_ = 0;
  CopyIdentityHead();
  avatarNumber_ = gesture_ = browserBuild_ = addCount_ = 0;
  name_.clear();
  universe_.clear();
  hostNames_.clear();
  avatarName_.clear();
  lastLineText_.Clear();
  lastLineKind_ = 0;
  greetedUntil_ = announcedUntil_ = departureTime_ = lastLimitedReply_ = conAnnouncedUntil_ = 0;
  TDateTime now = VrtNow();
  registrationTime_ = now;
  lastLineTime_ = now;
  TqvLocation::Clear();
}

void TqvAvatar::CopyAvatarFields(const TqvAvatar& source) {
  kind_ = source.kind_;
  crewFlag_ = source.crewFlag_;
  state_ = source.state_;
  hostNames_ = source.hostNames_;
  avatarName_ = source.avatarName_;
  addCount_ = source.addCount_;
  avatarNumber_ = source.avatarNumber_;
  gesture_ = source.gesture_;
  citizen_ = source.citizen_;
  privilege_ = source.privilege_;
  session_ = source.session_;
  address_ = source.address_;
  browserBuild_ = source.browserBuild_;
  name_ = source.name_;
  universe_ = source.universe_;
  lastLineText_ = source.lastLineText_;
  lastLineTime_ = source.lastLineTime_;
  lastLineKind_ = source.lastLineKind_;
  // A greeting delayed into the future must not block the copy before it is due.
  greetedUntil_ = source.EffectiveGreetTime();
  announcedUntil_ = source.announcedUntil_;
  departureTime_ = source.departureTime_;
  registrationTime_ = source.registrationTime_;
  lastLimitedReply_ = source.lastLimitedReply_;
  conAnnouncedUntil_ = source.conAnnouncedUntil_;
  CopyIdentityHead();
}

void TqvAvatar::KeepIdentityHeadIn(TqvIdentityHead* copy) {
  headCopy_ = copy;
  CopyIdentityHead();
}

void TqvAvatar::Assign(const TqvLocation* source) {
  if (source == nullptr) return;
  TqvLocation::Assign(source);
  if (auto* avatar = dynamic_cast<const TqvAvatar*>(source); avatar != nullptr && avatar != this)
    CopyAvatarFields(*avatar);
}

void TqvAvatar::CopyTo(TqvLocation* destination) const {
  if (destination == nullptr || destination == this) return;
  destination->SetNSFloat(GetNSFloat());
  destination->SetWEFloat(GetWEFloat());
  destination->SetAltitudeFloat(GetAltitudeFloat());
  destination->SetYawFloat(GetYawFloat());
  destination->SetTiltFloat(GetTiltFloat());
  destination->SetRollFloat(GetRollFloat());
  destination->SetWorld(World);
  if (auto* avatar = dynamic_cast<TqvAvatar*>(destination)) avatar->CopyAvatarFields(*this);
}

void TqvAvatar::UpdateFromEvent(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                                std::int32_t tilt, std::int32_t avatarNumber, std::int32_t gesture,
                                std::uint8_t state) {
  // A place with doubles is read only through them, so a move writes the
  // record's doubles alone: one line, not the integers' line as well.
  doubles_.NS = ns;
  doubles_.WE = we;
  doubles_.Altitude = altitude;
  doubles_.Yaw = NormalizeTenthsF(yaw);
  doubles_.Tilt = NormalizeTenthsF(tilt);
  doubles_.Roll = 0;
  SetAvatarNumber(avatarNumber);
  SetGesture(gesture);
  state_ = state;
}

void TqvAvatar::SetName(const std::string& name) {
  name_ = Trim(name);
  SetKind(AvatarKindOfName(name_));
}

std::string TqvAvatar::GetFirstHostName() const {
  std::string rest, first;
  SplitAtFirst(hostNames_, ",", rest, first, 1);
  return first;
}

void TqvAvatar::SetAvatarNumber(std::int32_t number) {
  if (avatarNumber_ != number) avatarNumber_ = number;
}

void TqvAvatar::SetGesture(std::int32_t gesture) {
  if (gesture_ != gesture) gesture_ = gesture;
}

void TqvAvatar::SetLastLine(const std::string& text, TDateTime time, std::int32_t kind) {
  lastLineText_ = TqvLineText(text);
  lastLineTime_ = time;
  lastLineKind_ = kind;
}

bool TqvAvatar::CitizenKnown() const {
  if (GetKind() == TqvAvatarKind::Citizen || GetKind() == TqvAvatarKind::Bot) return citizen_ > 0;
  return true;
}

bool TqvAvatar::WasGreeted() const { return greetedUntil_ > 0 && greetedUntil_ > registrationTime_; }
bool TqvAvatar::WasAnnounced() const { return announcedUntil_ > 0 && announcedUntil_ > registrationTime_; }
bool TqvAvatar::WasConAnnounced() const {
  return conAnnouncedUntil_ > 0 && conAnnouncedUntil_ > registrationTime_;
}

TDateTime TqvAvatar::EffectiveGreetTime() const {
  return VrtNow() < greetDueTime_ ? 0 : greetedUntil_;
}

std::string GetAvatarKey(const TqvAvatar& avatar) {
  return AvatarIdentityKey(avatar.GetKind(), avatar.GetCrewFlag(), avatar.GetCitizen(), avatar.GetSession(),
                           avatar.GetName(), avatar.GetUniverse());
}

void AssignAvatarKey(std::string& key, const TqvAvatar& avatar) {
  AssignAvatarIdentityKey(key, avatar.GetKind(), avatar.GetCrewFlag(), avatar.GetCitizen(), avatar.GetSession(),
                          avatar.GetName(), avatar.GetUniverse());
}

bool AvatarKeyIs(const TqvAvatar& avatar, std::string_view key) {
  return AvatarIdentityKeyIs(key, avatar.GetKind(), avatar.GetCrewFlag(), avatar.GetCitizen(), avatar.GetSession(),
                             avatar.GetName(), avatar.GetUniverse());
}

namespace {

// A kept head read through the getters of a record.
struct HeadReader {
  const TqvIdentityHead& head;
  TqvAvatarKind GetKind() const { return static_cast<TqvAvatarKind>(head.kind); }
  bool GetCrewFlag() const { return head.crewFlag; }
  std::int32_t GetCitizen() const { return head.citizen; }
  std::int32_t GetSession() const { return head.session; }
};

// The rule of AvatarKeysMayMatch, on records or kept heads. Each field is read
// only when the answer needs it: a moving record's citizen number lies on
// another line than its kind and session.
template <class A, class B>
bool KeyHeadsMayMatch(const A& a, const B& b) {
  // A key begins with its kind ("cit", "tur", "bot" or "qvl"), then the citizen
  // number, or without one "-" and the session, up to the first ":".
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetKind()) {
    case TqvAvatarKind::Tourist:
      return a.GetSession() == b.GetSession();
    case TqvAvatarKind::Bot:
      if (a.GetCrewFlag() != b.GetCrewFlag()) return false;
      [[fallthrough]];
    case TqvAvatarKind::Citizen: {
      const bool numbered = a.GetCitizen() > 0;
      if (numbered != (b.GetCitizen() > 0)) return false;
      return numbered ? a.GetCitizen() == b.GetCitizen() : a.GetSession() == b.GetSession();
    }
    default:
      return true;
  }
}

}  // namespace

bool AvatarKeysMayMatch(const TqvAvatar& a, const TqvAvatar& b) { return KeyHeadsMayMatch(a, b); }

bool AvatarKeysMayMatch(const TqvAvatar& a, const TqvIdentityHead& b) { return KeyHeadsMayMatch(a, HeadReader{b}); }

std::string GetAvatarAddressText(const TqvAvatar& avatar) {
  return avatar.GetAddress() == 0 ? std::string() : AddrToDottedQuad(avatar.GetAddress());
}

}  // namespace qv
