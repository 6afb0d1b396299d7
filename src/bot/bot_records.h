// Small records a bot carries through its queues and lists: script-client
// events waiting for the action script, follow parameters (the remembered
// person is TqvAwPerson, people/aw_person.h), the universe's world list,
// queued console messages and queued URLs. They hold data; their owners decide
// when they are made and freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/string_list.h"
#include "core/tick_work.h"
#include "people/aw_person.h"

namespace qv {

class TqvActionScript;

// One action-script event that came in over the bot's TCP client link and
// waits for the bot's script.
class TqvASClient : public TObject {
 public:
  TqvASClient(std::int32_t resultCode, const std::string& address, const std::string& host, std::int32_t number,
              const std::string& senderName, const std::string& text, std::int32_t eventId);

  // Copies the record into the script's event fields and makes its event the
  // current one; answers that event id, or 0 without a script.
  std::int32_t ApplyToScript(TqvActionScript* script) const;

  std::int32_t ResultCode;
  std::string Address;
  std::string Host;
  std::int32_t Number;
  std::string SenderName;
  std::string Text;
  std::int32_t EventId;
};

// First-in first-out queue of TqvASClient records; owns them.
class TqvASClientList : public TObject {
 public:
  void Add(std::int32_t resultCode, const std::string& address, const std::string& host, std::int32_t number,
           const std::string& senderName, const std::string& text, std::int32_t eventId);
  // Takes the oldest record: copies it into the script (when given) and sets
  // eventId; the record is freed either way. False when the queue is empty.
  bool RunNext(TqvActionScript* script, std::int32_t& eventId);
  int Count() const { return queue_.Count(); }
  // Told of every record added.
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }

 private:
  TqvOList queue_;  // empty texts, the records as objects
  TqvTickWake wake_;
};

// How the bot follows a person; owns the followed person's record.
class TqvBotMotion : public TObject {
 public:
  TqvBotMotion();

  TqvAwPerson& Person() { return *person_; }
  const TqvAwPerson& Person() const { return *person_; }

  std::int32_t GetTargetAvatarType() const { return targetAvatarType_; }
  std::int32_t GetTargetGesture() const { return targetGesture_; }
  // 0 follow, 1 join.
  std::int32_t GetFollowKind() const { return followKind_; }
  // 0 keep own heading, 1 face the person (or turn away), 2 the person's heading plus Facing.
  std::int32_t GetFacingMode() const { return facingMode_; }
  std::int32_t GetStep() const { return step_; }
  std::int32_t GetHurry() const { return hurry_; }
  std::int32_t GetDistance() const { return distance_; }
  // Tenths of a degree, relative to the person's heading.
  std::int32_t GetAngle() const { return angle_; }
  std::int32_t GetFacing() const { return facing_; }
  std::int32_t GetLevel() const { return level_; }
  bool GetTerrainSensing() const { return terrainSensing_; }
  std::int32_t GetTerrainMinAlt() const { return terrainMinAlt_; }
  std::int32_t GetTerrainMaxAlt() const { return terrainMaxAlt_; }

  void SetTargetAvatarType(std::int32_t value) { targetAvatarType_ = value; }
  void SetTargetGesture(std::int32_t value) { targetGesture_ = value; }
  void SetFollowKind(std::int32_t value) { followKind_ = value; }
  void SetFacingMode(std::int32_t value) { facingMode_ = value; }
  void SetStep(std::int32_t value) { step_ = value; }
  void SetHurry(std::int32_t value) { hurry_ = value; }
  void SetDistance(std::int32_t value) { distance_ = value; }
  void SetAngle(std::int32_t value) { angle_ = value; }
  void SetFacing(std::int32_t value) { facing_ = value; }
  void SetLevel(std::int32_t value) { level_ = value; }
  void SetTerrainSensing(bool value) { terrainSensing_ = value; }
  void SetTerrainMinAlt(std::int32_t value) { terrainMinAlt_ = value; }
  void SetTerrainMaxAlt(std::int32_t value) { terrainMaxAlt_ = value; }

 private:
  std::unique_ptr<TqvAwPerson> person_;
  std::int32_t targetAvatarType_ = 0;
  std::int32_t targetGesture_ = 0;
  std::int32_t followKind_ = 0;
  std::int32_t facingMode_ = 0;
  std::int32_t step_ = 0;
  std::int32_t hurry_ = 0;
  std::int32_t distance_ = 0;
  std::int32_t angle_ = 0;
  std::int32_t facing_ = 0;
  std::int32_t level_ = 0;
  bool terrainSensing_ = false;
  std::int32_t terrainMinAlt_ = 0;
  std::int32_t terrainMaxAlt_ = 0;
};

// One world of the universe's world list.
class TqvWorld : public TObject {
 public:
  std::uint8_t GetStatus() const { return status_; }
  std::int32_t GetUserCount() const { return userCount_; }
  std::int32_t GetRating() const { return rating_; }
  const std::string& GetName() const { return name_; }
  void SetStatus(std::uint8_t status) { status_ = status; }
  void SetUserCount(std::int32_t count) { userCount_ = count; }
  void SetRating(std::int32_t rating) { rating_ = rating; }
  void SetName(const std::string& name) { name_ = name; }

 private:
  std::uint8_t status_ = 0;
  std::int32_t userCount_ = 0;
  std::int32_t rating_ = 0;
  std::string name_;
};

// The worlds by name: sorted, case-insensitive, no duplicates; owns its TqvWorld records.
class TqvWorldList : public TStringList {
 public:
  TqvWorldList();
  ~TqvWorldList() override;

  // A new name gets a record with all four values; a listed one only takes
  // the user count and the status (its rating stays as first reported).
  void AddWorld(const std::string& name, std::int32_t userCount, std::int32_t rating, std::uint8_t status);
  TqvWorld* World(int index) const { return ObjectAs<TqvWorld>(index); }
  // nullptr when the name is not listed.
  TqvWorld* FindWorld(const std::string& name) const;
};

// One console message: queued for sending, or describing one received.
class TqvXMessage : public TObject {
 public:
  // 0x00BBGGRR.
  std::int32_t GetColour() const { return colour_; }
  bool GetBold() const { return bold_; }
  bool GetItalics() const { return italics_; }
  std::int32_t GetSession() const { return session_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetText() const { return text_; }
  // Where the text not yet sent begins: a long message goes out over several
  // ticks, its text kept as it is.
  std::size_t GetSent() const { return sent_; }
  // Send with the bot's name in brackets, a colon and a TAB in front.
  bool GetPrefix() const { return prefix_; }
  void SetColour(std::int32_t colour) { colour_ = colour; }
  void SetBold(bool bold) { bold_ = bold; }
  void SetItalics(bool italics) { italics_ = italics; }
  void SetSession(std::int32_t session) { session_ = session; }
  void SetName(const std::string& name) { name_ = name; }
  void SetText(const std::string& text) {
    text_ = text;
    sent_ = 0;
  }
  void SetSent(std::size_t sent) { sent_ = sent; }
  void SetPrefix(bool prefix) { prefix_ = prefix; }

 private:
  std::int32_t colour_ = 0;
  bool bold_ = false;
  bool italics_ = false;
  std::int32_t session_ = 0;
  std::string name_;
  std::string text_;
  std::size_t sent_ = 0;
  bool prefix_ = false;
};

// One URL queued for sending to an avatar.
class TqvURL : public TObject {
 public:
  std::int32_t GetSession() const { return session_; }
  const std::string& GetUrl() const { return url_; }
  const std::string& GetPostData() const { return postData_; }
  bool GetThreeD() const { return threeD_; }
  const std::string& GetTargetFrame() const { return targetFrame_; }
  const std::string& GetAvatarName() const { return avatarName_; }
  void SetSession(std::int32_t session) { session_ = session; }
  void SetUrl(const std::string& url) { url_ = url; }
  void SetPostData(const std::string& data) { postData_ = data; }
  void SetThreeD(bool threeD) { threeD_ = threeD; }
  void SetTargetFrame(const std::string& frame) { targetFrame_ = frame; }
  void SetAvatarName(const std::string& name) { avatarName_ = name; }

 private:
  std::int32_t session_ = 0;
  std::string url_;
  std::string postData_;
  bool threeD_ = false;
  std::string targetFrame_;
  std::string avatarName_;
};

}  // namespace qv
