/*
 * Moves client-link events into the action script and keeps the world list current. An event is
 * wrapped in a record by the queue's Add, which then wakes the owner; a later RunNext takes the
 * oldest record and has it fill the script's event fields and speaker. World reports go through a
 * lookup by name first, so a repeated report updates the existing record instead of adding a
 * second one.
 */
#include "bot/bot_records.h"

#include "core/dates.h"
#include "script/action_script.h"

namespace qv {

// ---- TqvASClient ------------------------------------------------------------------

TqvASClient::TqvASClient(std::int32_t resultCode, const std::string& address, const std::string& host,
                         std::int32_t number, const std::string& senderName, const std::string& text,
                         std::int32_t eventId)
    : ResultCode(resultCode),
      Address(address),
      Host(host),
      Number(number),
      SenderName(senderName),
      Text(text),
      EventId(eventId) {}

std::int32_t TqvASClient::ApplyToScript(TqvActionScript* script) const {
  if (script == nullptr) return 0;
  script->EventResult = ResultCode;
  script->EventAddress = Address;
  script->EventHost = Host;
  script->EventPort = Number;
  script->EventName = SenderName;
  script->EventText = Text;
  // The speaker: the sender by name (its kind follows from the name), with
  // the text as its last line, heard over no world channel, and no session.
  TqvAwPerson& speaker = script->ChatPerson();
  // The script's speaker object is reused from event to event, so it is emptied before the new
  // sender is filled in.
  speaker.Clear();
  speaker.SetName(SenderName);
  speaker.SetLastLine(Text, VrtNow(), 3);
  speaker.SetSession(0);
  script->EventType = EventId;
  return EventId;
}

// ---- TqvASClientList --------------------------------------------------------------

void TqvASClientList::Add(std::int32_t resultCode, const std::string& address, const std::string& host,
                          std::int32_t number, const std::string& senderName, const std::string& text,
                          std::int32_t eventId) {
  queue_.AddObject("", new TqvASClient(resultCode, address, host, number, senderName, text, eventId));
  // Woken only after the record is queued, so whoever responds finds it there.
  wake_();
}

bool TqvASClientList::RunNext(TqvActionScript* script, std::int32_t& eventId) {
  if (queue_.Count() == 0) return false;
  std::unique_ptr<TObject> taken(queue_.Extract(0));
  // Without a script the record is still used up: eventId keeps the caller's value and the answer
  // is true.
  if (auto* record = dynamic_cast<TqvASClient*>(taken.get()); record != nullptr && script != nullptr)
    eventId = record->ApplyToScript(script);
  return true;
}

// ---- TqvBotMotion ---------------------------------------------------------------------

TqvBotMotion::TqvBotMotion() : person_(std::make_unique<TqvAwPerson>()) {}

// ---- TqvWorldList -----------------------------------------------------------------------

TqvWorldList::TqvWorldList() : TStringList(true) {
  SetSorted(true);
  SetDuplicates(TDuplicates::dupError);
}

TqvWorldList::~TqvWorldList() { Clear(); }

void TqvWorldList::AddWorld(const std::string& name, std::int32_t userCount, std::int32_t rating,
                            std::uint8_t status) {
  // Reports of ("Alpha", 5 users, rating 1) and then ("ALPHA", 9 users, rating 2) leave one
  // record, named Alpha, with 9 users and rating 1.
  if (TqvWorld* known = FindWorld(name)) {
    known->SetUserCount(userCount);
    known->SetStatus(status);
    return;
  }
  auto world = std::make_unique<TqvWorld>();
  world->SetName(name);
  world->SetUserCount(userCount);
  world->SetRating(rating);
  world->SetStatus(status);
  // The lookup above found no such name, so the list's duplicate error is not expected here; the
  // list owns the record from now on.
  AddObject(name, world.release());
}

TqvWorld* TqvWorldList::FindWorld(const std::string& name) const {
  int index = -1;
  return Find(name, index) ? World(index) : nullptr;
}

}  // namespace qv
