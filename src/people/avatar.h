// TqvAvatar: one person in a world as a bot sees it: where the person stands,
// who it is (kind, session, name, citizen and privilege numbers, universe), what
// the platform last reported about the avatar, and the times by which the bot
// paces its greetings, announcements and limited replies. All times are on the
// program clock. Owners, the temporary boss and follow targets use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/location.h"
#include "people/avatar_identity.h"
#include "people/avatar_line_text.h"
#include "people/identity_head.h"

namespace qv {

// A record made with new is placed so that byte kHotStart, where what a
// movement reads and writes begins, starts a cache line: a movement then
// touches exactly that line, and a line heard the two after it as well.
class TqvAvatar : public TqvLocation {
 public:
  // Offset of the record's doubles (the first field a movement touches).
  static constexpr std::size_t kHotStart = 80;
  static constexpr std::size_t kLine = 64;

  // A register's records come from a pool of their own (avatar.cpp).
  static void* operator new(std::size_t size);
  static void operator delete(void* record, std::size_t size) noexcept;

  // Every field zero or empty, registration time now; always with doubles, so a
  // person's position keeps its fractions.
  TqvAvatar();
  // The bot's own record is made with the crew flag set.
  explicit TqvAvatar(bool crewFlag);

  // Position (roll 0), world, session, state, avatar number, gesture and name;
  // last line time and registration time now.
  static std::unique_ptr<TqvAvatar> CreateFull(std::int32_t session, std::uint8_t state, const std::string& world,
                                               const std::string& name, std::int32_t avatarNumber,
                                               std::int32_t gesture, std::int32_t ns, std::int32_t we,
                                               std::int32_t altitude, std::int32_t yaw, std::int32_t tilt);
  // CreateFull plus the identity values an avatar event carries.
  static std::unique_ptr<TqvAvatar> CreateFromEvent(std::int32_t session, std::uint8_t state,
                                                    const std::string& world, const std::string& name,
                                                    std::int32_t avatarNumber, std::int32_t gesture,
                                                    std::int32_t ns, std::int32_t we, std::int32_t altitude,
                                                    std::int32_t yaw, std::int32_t tilt,
                                                    const std::string& universe, std::int32_t citizen,
                                                    std::int32_t privilege, std::int32_t address,
                                                    std::int32_t browserBuild);

  // Kind none, every number, text and time emptied, except that registration
  // and last line time become now and the greet due time keeps its value.
  void Clear() override;
  // Position and world; from another TqvAvatar every field too, greeted-until
  // as the source's EffectiveGreetTime, the greet due time never.
  void Assign(const TqvLocation* source) override;
  // The same towards a destination, the position through the float setters.
  void CopyTo(TqvLocation* destination) const;

  // The values of an avatar-change event; roll becomes 0; the name stays.
  // Only the doubles take the place: the integers of TqvLocation are left as
  // they were, as every reader of a place with doubles reads the doubles.
  void UpdateFromEvent(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                       std::int32_t tilt, std::int32_t avatarNumber, std::int32_t gesture, std::uint8_t state);

  // Stores the trimmed name and takes the kind from its first character.
  void SetName(const std::string& name);
  const std::string& GetName() const { return name_; }
  TqvAvatarKind GetKind() const { return static_cast<TqvAvatarKind>(kind_); }

  bool GetCrewFlag() const { return crewFlag_; }
  void SetCrewFlag(bool flag) {
    crewFlag_ = flag;
    CopyIdentityHead();
  }
  void MarkCrewBot() { SetCrewFlag(true); }
  std::uint8_t GetState() const { return state_; }
  void SetState(std::uint8_t state) { state_ = state; }
  // Comma list of the host names of the address.
  const std::string& GetHostNames() const { return hostNames_; }
  void SetHostNames(const std::string& names) { hostNames_ = names; }
  // The host names up to the first ",", trimmed.
  std::string GetFirstHostName() const;
  // The name of the avatar model (from the world's avatar definitions).
  const std::string& GetAvatarName() const { return avatarName_; }
  void SetAvatarName(const std::string& name) { avatarName_ = name; }
  std::int32_t GetAddCount() const { return addCount_; }
  void SetAddCount(std::int32_t count) { addCount_ = count; }
  std::int32_t GetAvatarNumber() const { return avatarNumber_; }
  void SetAvatarNumber(std::int32_t number);
  std::int32_t GetGesture() const { return gesture_; }
  void SetGesture(std::int32_t gesture);
  std::int32_t GetCitizen() const { return citizen_; }
  void SetCitizen(std::int32_t citizen) {
    citizen_ = citizen;
    CopyIdentityHead();
  }
  std::int32_t GetPrivilege() const { return privilege_; }
  void SetPrivilege(std::int32_t privilege) { privilege_ = privilege; }
  std::int32_t GetSession() const { return session_; }
  void SetSession(std::int32_t session) {
    session_ = session;
    CopyIdentityHead();
  }
  // IPv4 in network byte order, as the platform delivers it; 0 when unknown.
  std::int32_t GetAddress() const { return address_; }
  void SetAddress(std::int32_t address) { address_ = address; }
  std::int32_t GetBrowserBuild() const { return browserBuild_; }
  void SetBrowserBuild(std::int32_t build) { browserBuild_ = build; }
  const std::string& GetUniverse() const { return universe_; }
  void SetUniverse(const std::string& universe) { universe_ = universe; }

  // The last chat line recorded for this person; kind 1 world chat, 2 whisper,
  // 3 another channel, 0 none. The text is shared with the other records that
  // hold the same line; the reference is valid until the line is replaced.
  const std::string& GetLastLineText() const { return lastLineText_.Text(); }
  TDateTime GetLastLineTime() const { return lastLineTime_; }
  std::int32_t GetLastLineKind() const { return lastLineKind_; }
  void SetLastLine(const std::string& text, TDateTime time, std::int32_t kind);

  TDateTime GetGreetedUntil() const { return greetedUntil_; }
  void SetGreetedUntil(TDateTime time) { greetedUntil_ = time; }
  // A delayed greeting counts only from this time on (0: at once).
  TDateTime GetGreetDueTime() const { return greetDueTime_; }
  void SetGreetDueTime(TDateTime time) { greetDueTime_ = time; }
  TDateTime GetAnnouncedUntil() const { return announcedUntil_; }
  void SetAnnouncedUntil(TDateTime time) { announcedUntil_ = time; }
  TDateTime GetDepartureTime() const { return departureTime_; }
  void SetDepartureTime(TDateTime time) { departureTime_ = time; }
  TDateTime GetRegistrationTime() const { return registrationTime_; }
  void SetRegistrationTime(TDateTime time) { registrationTime_ = time; }
  TDateTime GetLastLimitedReply() const { return lastLimitedReply_; }
  void SetLastLimitedReply(TDateTime time) { lastLimitedReply_ = time; }
  TDateTime GetConAnnouncedUntil() const { return conAnnouncedUntil_; }
  void SetConAnnouncedUntil(TDateTime time) { conAnnouncedUntil_ = time; }

  // The place from the record's own doubles (the same values as TqvLocation's
  // getters give), without reading the pointer to them in another line.
  std::int32_t GetNS() const { return RoundClamped32(doubles_.NS); }
  std::int32_t GetWE() const { return RoundClamped32(doubles_.WE); }
  std::int32_t GetAltitude() const { return RoundClamped32(doubles_.Altitude); }
  std::int32_t GetYaw() const { return RoundClamped32(doubles_.Yaw); }
  std::int32_t GetTilt() const { return RoundClamped32(doubles_.Tilt); }
  std::int32_t GetRoll() const { return RoundClamped32(doubles_.Roll); }

  // Asks for the line a movement reads and writes; changes nothing.
  void WarmMoveLines() const { __builtin_prefetch(reinterpret_cast<const char*>(this) + kHotStart); }
  // Asks for the lines a line heard reads: the move line and the two after
  // it; changes nothing.
  void WarmLineHeard() const {
    const char* hot = reinterpret_cast<const char*>(this) + kHotStart;
    for (int line = 0; line <= 2; ++line) __builtin_prefetch(hot + line * kLine);
  }
  TqvIdentityHead IdentityHead() const { return {kind_, crewFlag_, citizen_, session_}; }
  // From now on every change of the record's kind, crew flag, citizen number
  // or session is copied into *copy too, which takes the record's head at
  // once; nullptr stops the copying. The copy must outlive the record, or be
  // let go first. Copies of the record do not copy into it.
  void KeepIdentityHeadIn(TqvIdentityHead* copy);

  // Kinds citizen and bot need a citizen number above 0; tourists and empty
  // records count as known.
  bool CitizenKnown() const;
  bool IsCitizen() const { return GetKind() == TqvAvatarKind::Citizen; }
  bool IsTourist() const { return GetKind() == TqvAvatarKind::Tourist; }
  bool IsBot() const { return GetKind() == TqvAvatarKind::Bot; }
  bool IsNumberedCitizen() const { return IsCitizen() && citizen_ > 0; }
  bool IsUnnumberedCitizen() const { return IsCitizen() && citizen_ < 1; }
  bool IsCrewBot() const { return IsBot() && crewFlag_; }
  // Greeted / announced during this visit: the time is positive and later than
  // the registration time.
  bool WasGreeted() const;
  bool WasAnnounced() const;
  bool WasConAnnounced() const;
  // Greeted-until once the greet due time has come, else 0: a delayed greeting
  // blocks nothing before it is due.
  TDateTime EffectiveGreetTime() const;

 private:
  void SetKind(TqvAvatarKind kind) {
    kind_ = static_cast<std::uint8_t>(kind);
    CopyIdentityHead();
  }
  void CopyIdentityHead() {
    if (headCopy_ != nullptr) *headCopy_ = IdentityHead();
  }
  // Every avatar field from the source, with the greeting rules of Assign.
  void CopyAvatarFields(const TqvAvatar& source);

  // The order serves the two busiest events. A movement reads and writes the
  // doubles and the numbers up to gesture_: the one line from kHotStart on
  // (TqvLocation's own fields before it are not touched). A line heard reads
  // the doubles and numbers again, then what follows up to and with name_:
  // the next two lines. The rest is seldom read.
  TqvDoubleCoords doubles_;
  // A TqvAvatarKind in one byte, so the fields up to gesture_ end on the move line.
  std::uint8_t kind_ = 0;
  bool crewFlag_ = false;
  std::uint8_t state_ = 0;
  std::int32_t session_ = 0;
  std::int32_t avatarNumber_ = 0;
  std::int32_t gesture_ = 0;
  // From here, what a line heard reads and writes.
  std::int32_t citizen_ = 0;
  std::int32_t privilege_ = 0;
  std::int32_t lastLineKind_ = 0;
  std::int32_t addCount_ = 0;
  TDateTime lastLineTime_ = 0;
  TDateTime greetedUntil_ = 0;
  TDateTime registrationTime_ = 0;
  TDateTime lastLimitedReply_ = 0;
  // A pointer, not a text of its own: a line heard writes no cold text.
  TqvLineText lastLineText_;
  TDateTime greetDueTime_ = 0;
  std::string universe_;
  std::string name_;
  // Seldom read.
  TDateTime announcedUntil_ = 0;
  std::int32_t address_ = 0;
  std::int32_t browserBuild_ = 0;
  TDateTime departureTime_ = 0;
  TDateTime conAnnouncedUntil_ = 0;
  std::string hostNames_;
  std::string avatarName_;
  // Where KeepIdentityHeadIn copies the head to; nullptr for none.
  TqvIdentityHead* headCopy_ = nullptr;

  // Tests pin where these fields lie.
  friend struct TqvAvatarLayout;
};

// The person's identity key (see AvatarIdentityKey).
std::string GetAvatarKey(const TqvAvatar& avatar);
void AssignAvatarKey(std::string& key, const TqvAvatar& avatar);
// GetAvatarKey(avatar) == key, without making the key.
bool AvatarKeyIs(const TqvAvatar& avatar, std::string_view key);
// False when the two persons' identity keys cannot be equal, judged from the
// kind, crew flag and numbers the keys begin with; true means only that the
// keys must be compared. Spares making keys for every movement of everyone.
bool AvatarKeysMayMatch(const TqvAvatar& a, const TqvAvatar& b);
// The same with a head kept of the other person; reads of a only what the
// answer needs.
bool AvatarKeysMayMatch(const TqvAvatar& a, const TqvIdentityHead& b);
// The address in dotted-quad form; empty when it is 0.
std::string GetAvatarAddressText(const TqvAvatar& avatar);

}  // namespace qv
